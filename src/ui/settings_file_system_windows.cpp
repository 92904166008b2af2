// Paths are UTF-8 in the program and UTF-16 at the system's calls. Qt's own 8-bit file names
// would be in the ANSI code page, which base's functions do not read.
#include <windows.h>

#include "base/path_syntax.h"
#include "base/wide_text.h"
#include "ui/settings_file_system.h"

namespace kiren {

std::string BaseFileName(const QString& APath) {
  return APath.toStdString();
}

QString QtFileName(const std::string& AName) {
  return QString::fromStdString(AName);
}

std::string FolderOfFile(const std::string& AName) {
  const std::size_t separator = LastPathSeparator(AName);
  if (separator == std::string::npos)
    return {};
  // "C:\settings.ini" and "\settings.ini": the folder is the root, with its separator.
  const bool root = separator == 0 || (separator == 2 && AName[1] == ':');
  return AName.substr(0, root ? separator + 1 : separator);
}

void RemovePlainFile(const std::string& AName) {
  ::DeleteFileW(Utf8ToWide(AName).c_str());
}

}  // namespace kiren
