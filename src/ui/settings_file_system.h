// What the window's files (settings.ini, exports) need of the file system that differs between
// systems (settings_file_system_<system>.cpp): how a path is handed to the file functions of
// base, and removing a file.
#pragma once

#include <QString>
#include <string>

namespace kiren {

// APath as base's file functions take it: the system's file-name bytes on Linux, UTF-8 on
// Windows (where base converts it to UTF-16).
std::string BaseFileName(const QString& APath);

// The inverse of BaseFileName.
QString QtFileName(const std::string& AName);

// The folder part of AName, empty when it names no folder.
std::string FolderOfFile(const std::string& AName);

// Removes the file AName; a failure is not reported (a leftover temporary file).
void RemovePlainFile(const std::string& AName);

}  // namespace kiren
