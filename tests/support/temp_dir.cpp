/*
 * Builds the folder on construction; destruction removes it recursively unless kept, treating
 * FPath as UTF-8 and ignoring errors.
 */
#include "temp_dir.h"

#include <filesystem>

namespace kiren::test {

TTempDir::TTempDir(const std::string& APrefix) : FPath(MakeTempDir(APrefix)) {}

TTempDir::~TTempDir() {
  if (FKeep)
    return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(std::u8string(FPath.begin(), FPath.end())), ec);
}

}  // namespace kiren::test
