#include <windows.h>
// (windows.h first: the shell's headers build on it)
#include <knownfolders.h>
#include <shlobj.h>

#include "base/user_folders.h"
#include "base/wide_text.h"

namespace kiren {

namespace {

// The user's local application data folder (not roaming: logs, the journal and settings stay
// on this computer). Files under it are the user's alone by the profile's access list.
std::string LocalAppData() {
  wchar_t* path = nullptr;
  std::string dir;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) &&
      path != nullptr)
    dir = WideToUtf8(path);
  ::CoTaskMemFree(path);
  if (dir.empty())
    if (const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA"); value != nullptr)
      dir = WideToUtf8(value);
  return dir.empty() ? std::string(".") : dir;
}

}  // namespace

// The test the system itself makes: the folder exists, and a file can be made in it.
bool IsWritableDir(const std::string& ADir) {
  if (ADir.empty())
    return false;
  const std::wstring dir = Utf8ToWide(ADir);
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  wchar_t probe[MAX_PATH + 1] = {};
  if (::GetTempFileNameW(dir.c_str(), L"krn", 0, probe) == 0)
    return false;
  ::DeleteFileW(probe);
  return true;
}

std::string SystemUserBaseDir(TUserFolder) {
  return LocalAppData();
}

}  // namespace kiren
