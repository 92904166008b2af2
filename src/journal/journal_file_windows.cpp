#include "journal/journal_file.h"

#include <windows.h>

#include <filesystem>

#include "base/user_files.h"
#include "base/wide_text.h"

namespace kiren {

namespace {

TJournalFileCheck Check(TJournalFileState AState, std::string AFolder, std::string ADetail = {}) {
  return {.State = AState, .Folder = std::move(AFolder), .Detail = std::move(ADetail)};
}

}  // namespace

// The journal lives under the user's profile (%LOCALAPPDATA%\kiren) or beside the program in
// a folder of the user's own; a new folder and file inherit that folder's access list, which
// gives the profile to its owner alone. The file is made with CREATE_NEW and
// FILE_FLAG_OPEN_REPARSE_POINT, so nothing planted in its place is opened or followed.
TJournalFileCheck PrepareJournalFile(const std::string& APath) {
  const std::wstring wide = Utf8ToWide(APath);
  const std::filesystem::path path(wide);
  std::error_code ec;
  if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ec)) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
      return Check(TJournalFileState::FolderFailed, WideToUtf8(path.parent_path().wstring()),
                   ec.message());
  }
  const std::string dir = path.has_parent_path() ? WideToUtf8(path.parent_path().wstring()) : ".";
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
      return Check(TJournalFileState::CannotCheck, dir, WinErrorText(error));
    if (!IsWritableDir(dir))
      return Check(TJournalFileState::DirNotWritable, dir);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD createError = GetLastError();
      if (createError != ERROR_FILE_EXISTS)
        return Check(TJournalFileState::CannotCreate, dir, WinErrorText(createError));
    } else {
      CloseHandle(file);
    }
    return Check(TJournalFileState::Ready, dir);
  }
  if ((attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return Check(TJournalFileState::NotRegular, dir);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return Check(TJournalFileState::ReadOnly, dir);
  // The access list may still refuse writing: try it. Another program holding the file open
  // is not a refusal here; SQLite reports the lock itself.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_ACCESS_DENIED)
      return Check(TJournalFileState::ReadOnly, dir);
  } else {
    CloseHandle(file);
  }
  if (!IsWritableDir(dir))
    return Check(TJournalFileState::ReadOnly, dir);
  return Check(TJournalFileState::Ready, dir);
}

// Files keep the access list they inherit from the user's folder; there are no mode bits to
// narrow.
void NarrowJournalFileModes(const std::string&) {}

}  // namespace kiren
