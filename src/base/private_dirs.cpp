/*
 * Turns a folder name into a path: empty becomes ".", trailing slashes go, but "/" itself stays.
 */
#include "base/private_dirs.h"

namespace kiren {

std::string FolderPath(const std::string& ADir) {
  if (ADir.empty())
    return ".";
  std::string path = ADir;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace kiren
