// A file made here takes the access list of its folder (under the user's profile: the user's
// alone). A reparse point (a symbolic link or a junction) is opened as itself and refused, never
// followed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/file_no_follow.h"
#include "base/safe_files.h"
#include "base/wide_text.h"

namespace kiren {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kTriesForAName = 100;

std::string Quoted(const std::string& APath) {
  return "«" + APath + "»";
}

// Closes a handle when it goes out of scope.
class THandle {
 public:
  explicit THandle(HANDLE AHandle) : FHandle(AHandle) {}
  ~THandle() {
    if (Valid())
      ::CloseHandle(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

bool IsMissing(DWORD AError) {
  return AError == ERROR_FILE_NOT_FOUND || AError == ERROR_PATH_NOT_FOUND;
}

// True for an ordinary file on a disk: not a folder, a reparse point, a pipe or a device.
bool IsRegularFile(HANDLE AFile) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(AFile) == FILE_TYPE_DISK && ::GetFileInformationByHandle(AFile, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool WriteAll(HANDLE AFile, std::string_view AContent) {
  while (!AContent.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(AContent.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(AFile, AContent.data(), chunk, &written, nullptr) || written == 0)
      return false;
    AContent.remove_prefix(written);
  }
  return true;
}

bool ReadAll(HANDLE AFile, std::string& AText) {
  AText.clear();
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(AFile, buf, sizeof buf, &n, nullptr))
      return false;
    if (n == 0)
      return true;
    AText.append(buf, n);
  }
}

// A name no other file is likely to have: the process, the time and a counter.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  const unsigned mixed =
      ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount() ^ (counter.fetch_add(1) * 40503u);
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%06x", mixed & 0xFFFFFF);
  return buf;
}

}  // namespace

bool IsSymbolicLink(const std::string& APath) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(APath).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Folders open too (FILE_FLAG_BACKUP_SEMANTICS), so that they are named as what they are.
TOpened OpenFileNoFollow(const std::string& APath, void*& AHandle, unsigned long& AError) {
  AHandle = INVALID_HANDLE_VALUE;
  AError = ERROR_SUCCESS;
  HANDLE file =
      ::CreateFileW(Utf8ToWide(APath).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    AError = ::GetLastError();
    return IsMissing(AError) ? TOpened::Missing : TOpened::Failed;
  }
  TOpened opened = TOpened::File;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    AError = ::GetLastError();
    opened = TOpened::Failed;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    opened = TOpened::Link;
  } else if (!IsRegularFile(file)) {
    opened = TOpened::NotAFile;
  }
  if (opened == TOpened::File)
    AHandle = file;
  else
    ::CloseHandle(file);
  return opened;
}

TFileRead ReadFileNoFollow(const std::string& APath, std::string& AText, std::string& AWhy) {
  AText.clear();
  void* handle = nullptr;
  unsigned long error = 0;
  switch (OpenFileNoFollow(APath, handle, error)) {
    case TOpened::File:
      break;
    case TOpened::Missing:
      return TFileRead::Missing;
    case TOpened::Link:
      AWhy = "на месте " + Quoted(APath) + " ссылка";
      return TFileRead::Refused;
    case TOpened::NotAFile:
      AWhy = Quoted(APath) + " не является обычным файлом";
      return TFileRead::Refused;
    case TOpened::Failed:
      AWhy = Quoted(APath) + ": " + WinErrorText(error);
      return TFileRead::Refused;
  }
  const THandle file(handle);
  if (!ReadAll(file.Get(), AText)) {
    AWhy = Quoted(APath) + ": " + WinErrorText(::GetLastError());
    return TFileRead::Refused;
  }
  return TFileRead::Read;
}

// CREATE_NEW fails on any name that is taken, a link planted there included: nothing is
// followed.
std::string CreateFileBeside(const std::string& APath, std::string_view AContent,
                             std::string& AError) {
  for (int attempt = 0; attempt < kTriesForAName; ++attempt) {
    const std::string name = APath + UniqueSuffix();
    const std::wstring wide = Utf8ToWide(name);
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        continue;
      AError = WinErrorText(error);
      return {};
    }
    const bool written = WriteAll(file, AContent);
    const DWORD error = ::GetLastError();
    if (::CloseHandle(file) && written)
      return name;
    ::DeleteFileW(wide.c_str());
    AError = WinErrorText(error);
    return {};
  }
  AError = WinErrorText(ERROR_FILE_EXISTS);
  return {};
}

// MoveFileExW renames over the old file, so the new one keeps the access list it was made with
// (ReplaceFileW would carry over the old file's, which another user may have set). A reparse
// point in APath's place is replaced itself; its target stays untouched.
bool ReplaceWith(const std::string& ATemp, const std::string& APath, std::string& AError) {
  const std::wstring temp = Utf8ToWide(ATemp);
  DWORD error = ERROR_SUCCESS;
  {
    const THandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
      error = ::GetLastError();
    else if (!IsRegularFile(file.Get()))
      error = ERROR_INVALID_PARAMETER;
    else if (!::FlushFileBuffers(file.Get()))
      error = ::GetLastError();
  }
  if (error == ERROR_SUCCESS && !::MoveFileExW(temp.c_str(), Utf8ToWide(APath).c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = ::GetLastError();
  if (error != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    AError = WinErrorText(error);
    return false;
  }
  return true;
}

}  // namespace kiren
