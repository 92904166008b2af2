/*
 * Maps locale names to Windows language IDs, and the type and subtype numbers of a version
 * resource's fixed part to readable names.
 */
#include "info/file_version.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace kiren {

std::uint16_t LangIdOfLocale(const std::string& ALang) {
  static const std::pair<const char*, std::uint16_t> kKnown[] = {
      {"ru", 1049}, {"ru-ru", 1049}, {"en-us", 1033}, {"en-gb", 2057},
      {"uk", 1058}, {"uk-ua", 1058}, {"be", 1059},    {"be-by", 1059},
  };
  std::string name = ALang;
  // The name is normalised before the table look-up, so "ru_RU" becomes "ru-ru" and maps to 1049.
  std::replace(name.begin(), name.end(), '_', '-');
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  for (const auto& [known, id] : kKnown)
    if (name == known)
      return id;
  // For unlisted names, "en-AU" starts with "en" and gets 1033, while "de" and an empty name get
  // 1049.
  return name.rfind("en", 0) == 0 ? kLangEnglishUs : kLangRussian;
}

std::string FileFunctionText(std::uint32_t AType, std::uint32_t ASubtype) {
  // Subtypes of drivers (type 3) and fonts (type 4), by number.
  static const char* const kDrivers[] = {
      "Unknown Driver",    "Printer Driver", "Keyboard Driver",      "Language Driver",
      "Display Driver",    "Mouse Driver",   "Network Driver",       "System Driver",
      "InstallableDriver", "Sound Driver",   "Communications Driver"};
  static const char* const kFonts[] = {"Unknown Font", "Raster Font", "Vector Font",
                                       "Truetype Font"};
  switch (AType) {
    case 0:
      return "Unknown";
    case 1:
      return "Application";
    case 2:
      return "DLL";
    case 3:
      // A subtype past the table's end gives an empty text instead of indexing outside the table.
      return ASubtype < std::size(kDrivers) ? kDrivers[ASubtype] : "";
    case 4:
      return ASubtype < std::size(kFonts) ? kFonts[ASubtype] : "";
    case 5: {
      char id[16];
      // The subtype is printed as eight upper-case hexadecimal digits, e.g. 10 as 0000000A.
      std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(ASubtype));
      return std::string("Virtual Defice Identifier = ") + id;
    }
    case 7:
      return "Static-link Library";
    // Type 6 and every other unlisted number have no name.
    default:
      return {};
  }
}

}  // namespace kiren
