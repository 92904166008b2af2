#include "base/absolute_path.h"

namespace kiren {

namespace {

bool IsSeparator(char ACh) {
  return ACh == '/' || ACh == '\\';
}

}  // namespace

// A single leading backslash ("\Logs") is left out on purpose: the program's settings use it
// for a folder under the program folder.
bool IsAbsolutePath(const std::string& APath) {
  if (APath.empty())
    return false;
  if (APath.front() == '/')
    return true;
  const bool drive =
      APath.size() >= 3 &&
      ((APath[0] >= 'A' && APath[0] <= 'Z') || (APath[0] >= 'a' && APath[0] <= 'z')) &&
      APath[1] == ':' && IsSeparator(APath[2]);
  const bool share = APath.size() >= 2 && IsSeparator(APath[0]) && IsSeparator(APath[1]);
  return drive || share;
}

}  // namespace kiren
