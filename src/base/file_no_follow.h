// Windows only: a file opened as itself, never through a reparse point (a symbolic link or a
// junction) that stands in its place.
#pragma once

#include <string>

namespace kiren {

enum class TOpened {
  File,      // an ordinary file on a disk, open
  Missing,   // there is no such file
  Link,      // a reparse point stands there
  NotAFile,  // a folder, a pipe or a device
  Failed,    // the system refused: AError says why
};

// Opens APath for reading its contents and its access list (a HANDLE in AHandle, for the
// caller to close, when the answer is File). AError is the system's error code when Failed.
TOpened OpenFileNoFollow(const std::string& APath, void*& AHandle, unsigned long& AError);

}  // namespace kiren
