// The strings of the running program's version resource (VERSIONINFO), read with the version
// API: the translation list picks the string table, the fixed part gives the flags and type.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/wide_text.h"
#include "info/file_version.h"

namespace kiren {

namespace {

// One entry of "\VarFileInfo\Translation".
struct TTranslation {
  WORD Language;
  WORD CodePage;
};

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

// The string AKey of the table ATable ("041904E3"), empty when it is not there.
std::string VersionString(const std::vector<BYTE>& AData, const wchar_t* ATable,
                          const wchar_t* AKey) {
  wchar_t query[96];
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%ls\\%ls", ATable, AKey);
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(AData.data(), query, &value, &length) || value == nullptr || length == 0)
    return {};
  return WideToUtf8UpToNul(static_cast<const wchar_t*>(value), length);
}

}  // namespace

void ReadFileVersionInfo(std::uint16_t ALangID, TFileVersionInfo& AInfo) {
  AInfo = TFileVersionInfo{};
  const std::wstring path = ProgramPath();
  DWORD handle = 0;
  const DWORD size = path.empty() ? 0 : ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0)
    return;
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
    return;

  // The translation asked for, else the first one listed.
  void* list = nullptr;
  UINT listBytes = 0;
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &list, &listBytes) ||
      list == nullptr || listBytes < sizeof(TTranslation))
    return;
  const auto* translations = static_cast<const TTranslation*>(list);
  const std::size_t count = listBytes / sizeof(TTranslation);
  TTranslation chosen = translations[0];
  if (ALangID != 0)
    for (std::size_t i = 0; i < count; ++i)
      if (translations[i].Language == ALangID) {
        chosen = translations[i];
        break;
      }
  AInfo.Language = chosen.Language;
  AInfo.CodePage = chosen.CodePage;
  wchar_t table[16];
  std::swprintf(table, std::size(table), L"%04X%04X", static_cast<unsigned>(chosen.Language),
                static_cast<unsigned>(chosen.CodePage));

  AInfo.CompanyName = VersionString(data, table, L"CompanyName");
  AInfo.FileDescription = VersionString(data, table, L"FileDescription");
  AInfo.FileVersion = VersionString(data, table, L"FileVersion");
  AInfo.InternalName = VersionString(data, table, L"InternalName");
  AInfo.LegalCopyRight = VersionString(data, table, L"LegalCopyright");
  AInfo.OriginalFileName = VersionString(data, table, L"OriginalFilename");
  AInfo.ProductName = VersionString(data, table, L"ProductName");
  AInfo.ProductVersion = VersionString(data, table, L"ProductVersion");

  void* fixed = nullptr;
  UINT fixedBytes = 0;
  if (::VerQueryValueW(data.data(), L"\\", &fixed, &fixedBytes) && fixed != nullptr &&
      fixedBytes >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const DWORD flags = info->dwFileFlags & info->dwFileFlagsMask;
    AInfo.DebugBuild = (flags & VS_FF_DEBUG) != 0;
    AInfo.FileFunction = FileFunctionText(info->dwFileType, info->dwFileSubtype);
  }
}

}  // namespace kiren
