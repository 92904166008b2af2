#include "ui/settings_file.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "base/private_dirs.h"
#include "base/safe_files.h"
#include "ui/settings_file_system.h"

namespace kiren {

namespace {

const QString kSection = QStringLiteral("Common/");

// An existing file, not a link (a link is not followed, whatever it points to).
bool IsPlainFile(const QString& APath) {
  const QFileInfo info(APath);
  return !info.isSymLink() && info.exists();
}

// Writes AValues into section [Common] of the file ATemp, whose other lines stay.
bool WriteValues(const std::string& ATemp,
                 const std::vector<std::pair<QString, QString>>& AValues) {
  QSettings ini(QtFileName(ATemp), QSettings::IniFormat);
  for (const auto& [key, value] : AValues)
    ini.setValue(kSection + key, value);
  ini.sync();
  return ini.status() == QSettings::NoError;
}

}  // namespace

std::optional<QString> TSettingsFile::Value(const QString& AKey) const {
  if (!IsPlainFile(FPath))
    return std::nullopt;
  QSettings ini(FPath, QSettings::IniFormat);
  const QVariant v = ini.value(kSection + AKey);
  // The INI reader turns a value with commas into a list and "@Type(...)" into other types;
  // a list is joined back, anything that is not text counts as missing.
  if (v.metaType() == QMetaType::fromType<QStringList>())
    return v.toStringList().join(QLatin1Char(','));
  if (v.metaType() != QMetaType::fromType<QString>() &&
      v.metaType() != QMetaType::fromType<QByteArray>())
    return std::nullopt;
  return v.toString();
}

bool TSettingsFile::Write(const std::vector<std::pair<QString, QString>>& AValues,
                          QString* ARefusal) const {
  const std::string path = BaseFileName(FPath);
  if (IsSymbolicLink(path)) {
    if (ARefusal)
      *ARefusal = QString::fromStdString("Настройки не сохранены: на месте «" + path + "» ссылка.");
    return false;
  }
  const std::string folder = FolderOfFile(path);
  if (!folder.empty() && !CreatePrivateDirs(folder))
    return false;
  // The old content is copied into a new private file that QSettings edits; the copy then
  // replaces the file in one rename. A failed write leaves the file as it was, and no unsaved
  // values linger in QSettings' cache of it.
  std::string old, why;
  if (ReadFileNoFollow(path, old, why) == TFileRead::Refused)
    return false;
  const std::string temp = CreateFileBeside(path, old, why);
  if (temp.empty())
    return false;
  if (!WriteValues(temp, AValues)) {
    RemovePlainFile(temp);
    return false;
  }
  return ReplaceWith(temp, path, why);
}

}  // namespace kiren
