// settings.ini: the window's stored editor fields in the INI section "Common" (the section
// "Log" is read by op::ReadLogSettings).
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiren {

// Groups of keys written together after a successful device operation.
enum TSettingsGroup : unsigned {
  sgEmission = 1u << 0,  // BlockNo, Offset, Size, LBS
  sgCardCode = 1u << 1,  // CardCode
  sgClose = 1u << 2,     // nothing
};
using TSettingsGroups = unsigned;  // a set of TSettingsGroup bits; 0 stands for all

// Reads and writes the "Common" section of one INI file.
class TSettingsFile {
 public:
  explicit TSettingsFile(QString APath) : FPath(std::move(APath)) {}

  const QString& Path() const { return FPath; }

  // The stored value, or nothing when the key (or the file) is missing or holds no text, or
  // a link stands in the file's place (it is not followed).
  std::optional<QString> Value(const QString& AKey) const;

  // Stores the values in one go: the whole file is replaced atomically by a new file of mode
  // 0600 renamed over it, so it is never left truncated or half-written. Creates the folder
  // (0700) and the file when needed. False when the file could not be written; it then keeps
  // its former content. A link in the file's place is refused, neither followed nor replaced:
  // ARefusal then says so for the operator (Russian); it is left as it is for other failures.
  bool Write(const std::vector<std::pair<QString, QString>>& AValues,
             QString* ARefusal = nullptr) const;

 private:
  QString FPath;
};

}  // namespace kiren
