/*
 * On Linux a path is absolute only when it starts with '/'; an empty path is not.
 */
#include "base/absolute_path.h"

namespace kiren {

bool IsAbsolutePath(const std::string& APath) {
  return !APath.empty() && APath.front() == '/';
}

}  // namespace kiren
