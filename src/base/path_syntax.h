// How the system writes paths: which characters part folders, and which paths start at the
// root of the file system (or of a drive) rather than at the current folder.
#pragma once

#include <string>

namespace kiren {

// True for '/' everywhere, and on Windows also for '\'.
bool IsPathSeparator(char ACh);

// True for "/..." everywhere, and on Windows also for "C:\...", "C:/..." and "\\server\...".
bool IsAbsolutePath(const std::string& APath);

// The position of the last separator in APath, or std::string::npos.
std::size_t LastPathSeparator(const std::string& APath);

}  // namespace kiren
