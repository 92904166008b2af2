// Whether a path names its file from the root of the file system (or a drive) rather than
// from the current folder.
#pragma once

#include <string>

namespace kiren {

// True for "/..." everywhere, and on Windows also for "C:\...", "C:/..." and "\\server\...".
bool IsAbsolutePath(const std::string& APath);

}  // namespace kiren
