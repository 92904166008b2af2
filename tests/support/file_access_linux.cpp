/*
 * Linux SetFileMode: chmod takes the mode bits unchanged, and any failure gives false.
 */
#include <sys/stat.h>

#include "file_access.h"

namespace kiren::test {

bool SetFileMode(const std::string& APath, unsigned AMode) {
  return chmod(APath.c_str(), static_cast<mode_t>(AMode)) == 0;
}

}  // namespace kiren::test
