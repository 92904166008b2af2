/*
 * Linux file-name helpers: paths pass between Qt and base in QFile's local 8-bit encoding, folders
 * come from std::filesystem, and files are removed with unlink.
 */
#include <unistd.h>

#include <QFile>
#include <filesystem>

#include "ui/settings_file_system.h"

namespace kiren {

std::string BaseFileName(const QString& APath) {
  return QFile::encodeName(APath).toStdString();
}

QString QtFileName(const std::string& AName) {
  return QFile::decodeName(AName.c_str());
}

std::string FolderOfFile(const std::string& AName) {
  return std::filesystem::path(AName).parent_path().string();
}

void RemovePlainFile(const std::string& AName) {
  ::unlink(AName.c_str());
}

}  // namespace kiren
