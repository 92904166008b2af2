/*
 * Gives the folder the program treats as its own, always ending in a separator. This is the
 * override set by SetProgramDir when it is not empty, otherwise the executable's folder, worked
 * out once on the first call.
 */
#include "logging/program_dir.h"

#include <mutex>

#include "base/path_syntax.h"
#include "logging/executable_dir.h"

namespace kiren {

namespace {

std::mutex gMutex;
std::string gOverride;

std::string WithSlash(std::string ADir) {
  if (ADir.empty() || !IsPathSeparator(ADir.back()))
    ADir += '/';
  return ADir;
}

}  // namespace

std::string ProgramDir() {
  static const std::string exeDir = WithSlash(ExecutableDir());
  std::lock_guard<std::mutex> lock(gMutex);
  return gOverride.empty() ? exeDir : gOverride;
}

void SetProgramDir(const std::string& ADir) {
  std::lock_guard<std::mutex> lock(gMutex);
  // An empty ADir clears the override, so ProgramDir falls back to the executable's folder.
  gOverride = ADir.empty() ? std::string() : WithSlash(ADir);
}

}  // namespace kiren
