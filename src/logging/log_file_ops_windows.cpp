// Log files on Windows: the folder descriptor holds the handle OpenPrivateDir opened; names
// in it are reached through the folder's own final path. Files are made with CREATE_NEW (a
// taken name, a link included, is never opened) and opened with FILE_FLAG_OPEN_REPARSE_POINT,
// so a reparse point is looked at as itself and refused. New files take the folder's access
// list: under the user's profile, the user's alone.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/object_access.h"
#include "base/wide_text.h"
#include "logging/log_file_ops.h"

namespace kiren::logfiles {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kAppendAccess = GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES;
// 100-nanosecond ticks from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

HANDLE HandleOf(int AFd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(AFd));
}

// The path of the open folder ADirFd as the system resolved it when it was opened.
std::wstring FolderPathOf(int ADirFd) {
  const HANDLE dir = HandleOf(ADirFd);
  if (dir == INVALID_HANDLE_VALUE)
    return {};
  const DWORD n = ::GetFinalPathNameByHandleW(dir, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0)
    return {};
  std::wstring path(n, L'\0');
  const DWORD got = ::GetFinalPathNameByHandleW(dir, path.data(), n, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= n)
    return {};
  path.resize(got);
  return path;
}

std::wstring PathIn(int ADirFd, const std::string& AName) {
  std::wstring dir = FolderPathOf(ADirFd);
  if (dir.empty())
    return {};
  if (dir.back() != L'\\')
    dir += L'\\';
  return dir + Utf8ToWide(AName);
}

// A C runtime descriptor (binary, appending) for AFile; the handle is closed on failure.
int ToFd(HANDLE AFile) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(AFile), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(AFile);
    errno = EMFILE;
  }
  return fd;
}

bool IsRegular(const BY_HANDLE_FILE_INFORMATION& AInfo) {
  return (AInfo.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

TFileId IdOf(const BY_HANDLE_FILE_INFORMATION& AInfo) {
  return {AInfo.dwVolumeSerialNumber,
          std::uint64_t(AInfo.nFileIndexHigh) << 32 | AInfo.nFileIndexLow};
}

std::chrono::system_clock::time_point ToTimePoint(const FILETIME& ATime) {
  const std::uint64_t ticks = std::uint64_t(ATime.dwHighDateTime) << 32 | ATime.dwLowDateTime;
  const auto sinceEpoch = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(
      static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochTicks));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// Opens what has the name AName in ADirFd as itself (a reparse point is not followed).
HANDLE OpenExisting(int ADirFd, const std::string& AName, DWORD AAccess) {
  const std::wstring path = PathIn(ADirFd, AName);
  if (path.empty()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(path.c_str(), AAccess, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool MakeFolderIn(int ADirFd, const std::string& AName) {
  const std::wstring path = PathIn(ADirFd, AName);
  if (path.empty()) {
    errno = EBADF;
    return false;
  }
  if (::CreateDirectoryW(path.c_str(), nullptr))
    return true;
  const DWORD error = ::GetLastError();
  errno = ErrnoOf(error);
  return error == ERROR_ALREADY_EXISTS;
}

int CreateNewFileIn(int ADirFd, const std::string& AName) {
  const std::wstring path = PathIn(ADirFd, AName);
  if (path.empty()) {
    errno = EBADF;
    return -1;
  }
  const HANDLE file = ::CreateFileW(path.c_str(), kAppendAccess, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return -1;
  }
  return ToFd(file);
}

int OpenOwnFileIn(int ADirFd, const std::string& AName, const std::string& APath,
                  std::string& AWhy) {
  const HANDLE file = OpenExisting(ADirFd, AName, kAppendAccess | READ_CONTROL);
  if (file == INVALID_HANDLE_VALUE) {
    AWhy = "файл журнала " + APath + ": " + WinErrorText(::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info))
    AWhy = "файл журнала " + APath + ": " + WinErrorText(::GetLastError());
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    AWhy = "файл журнала " + APath + " является ссылкой";
  else if (!IsRegular(info) || ::GetFileType(file) != FILE_TYPE_DISK)
    AWhy = APath + " не является обычным файлом";
  else if (const TForeignAccess access = ForeignAccess(file); access == TForeignAccess::OtherOwner)
    AWhy = "файл журнала " + APath + " принадлежит другому пользователю";
  else if (access != TForeignAccess::None)
    AWhy = "в файл журнала " + APath + " могут писать другие пользователи";
  else
    AWhy.clear();
  if (!AWhy.empty()) {
    ::CloseHandle(file);
    return -1;
  }
  return ToFd(file);
}

int ReopenFileIn(int ADirFd, const std::string& AName, const TFileId& AId) {
  const HANDLE file = OpenExisting(ADirFd, AName, kAppendAccess);
  if (file == INVALID_HANDLE_VALUE)
    return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) && IsRegular(info)) {
    const TFileId id = IdOf(info);
    if (id.Dev == AId.Dev && id.Ino == AId.Ino)
      return ToFd(file);
  }
  ::CloseHandle(file);
  return -1;
}

bool FileIdAndSize(int AFd, TFileId& AId, std::int64_t& ASize) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(HandleOf(AFd), &info)) {
    errno = ErrnoOf(::GetLastError());
    return false;
  }
  AId = IdOf(info);
  ASize = static_cast<std::int64_t>(std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  return true;
}

std::vector<TFolderFile> RegularFilesIn(int ADirFd) {
  std::vector<TFolderFile> files;
  const std::wstring dir = FolderPathOf(ADirFd);
  if (dir.empty())
    return files;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return files;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      files.push_back({WideToUtf8(found.cFileName), ToTimePoint(found.ftLastWriteTime)});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return files;
}

// The file is opened as itself and marked for deletion through its own handle: what was
// checked is what goes, also when a link took its name in between.
bool DeleteRegularFileIn(int ADirFd, const std::string& AName, std::string& AError) {
  const HANDLE file = OpenExisting(ADirFd, AName, DELETE | FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) {
    AError = WinErrorText(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = false;
  if (!::GetFileInformationByHandle(file, &info)) {
    AError = WinErrorText(::GetLastError());
  } else if (!IsRegular(info)) {
    AError = "не является обычным файлом";
  } else {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ok = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
    if (!ok)
      AError = WinErrorText(::GetLastError());
  }
  ::CloseHandle(file);
  return ok;
}

bool PathExists(const std::string& APath) {
  return ::GetFileAttributesW(Utf8ToWide(APath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathMissing(const std::string& APath) {
  if (::GetFileAttributesW(Utf8ToWide(APath).c_str()) != INVALID_FILE_ATTRIBUTES)
    return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace kiren::logfiles
