#include "base/path_syntax.h"

namespace kiren {

bool IsPathSeparator(char ACh) {
  return ACh == '/' || ACh == '\\';
}

// A single leading backslash ("\Logs") is left out on purpose: the program's settings use it
// for a folder under the program folder.
bool IsAbsolutePath(const std::string& APath) {
  if (APath.empty())
    return false;
  if (APath.front() == '/')
    return true;
  const char first = APath[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  const bool drive = APath.size() >= 3 && letter && APath[1] == ':' && IsPathSeparator(APath[2]);
  const bool share = APath.size() >= 2 && IsPathSeparator(APath[0]) && IsPathSeparator(APath[1]);
  return drive || share;
}

std::size_t LastPathSeparator(const std::string& APath) {
  return APath.find_last_of("/\\");
}

}  // namespace kiren
