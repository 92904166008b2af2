/*
 * POSIX path rules: '/' alone separates parts, and a leading '/' makes a path absolute.
 */
#include "base/path_syntax.h"

namespace kiren {

bool IsPathSeparator(char ACh) {
  return ACh == '/';
}

bool IsAbsolutePath(const std::string& APath) {
  return !APath.empty() && APath.front() == '/';
}

std::size_t LastPathSeparator(const std::string& APath) {
  return APath.rfind('/');
}

}  // namespace kiren
