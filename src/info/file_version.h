#pragma once

#include <cstdint>
#include <string>

namespace kiren {

// Version strings of the program. On Windows they are read from the program file's version
// resource; elsewhere, where executables carry none, they come from the build constants.
struct TFileVersionInfo {
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyRight;
  std::string OriginalFileName;
  std::string ProductName;
  std::string ProductVersion;
  std::string FileFunction;
  bool DebugBuild = false;
  // The translation the strings were read in: language ID and code page (0 when none).
  std::uint16_t Language = 0;
  std::uint16_t CodePage = 0;
};

// The only translation of the strings is Russian, so every ALangID gets it.
constexpr std::uint16_t kLangRussian = 1049;
constexpr std::uint16_t kLangEnglishUs = 1033;
constexpr std::uint16_t kCodePageCyrillic = 1251;

// Fills AInfo for the running program: the translation whose language is ALangID, or the
// first one when none is (0 takes the first). Strings that are not there stay empty.
void ReadFileVersionInfo(std::uint16_t ALangID, TFileVersionInfo& AInfo);

// The language ID of a locale name such as "ru-RU" or "en_US" (underscore read as hyphen);
// unknown names give 1033 when they start with "en" and 1049 otherwise.
std::uint16_t LangIdOfLocale(const std::string& ALang);

// What a file type and subtype of a version resource's fixed part make of the file
// ("Application", "DLL", "Keyboard Driver", ...); empty for a combination without a name.
std::string FileFunctionText(std::uint32_t AType, std::uint32_t ASubtype);

}  // namespace kiren
