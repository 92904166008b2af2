// On Windows a folder the program makes under the user's profile (%LOCALAPPDATA%) inherits the
// profile's access list, which lets in the user, the system and administrators alone: that is
// what keeps it private. The check refuses a reparse point (a symbolic link or a junction) in
// the folder's place, a folder of another user, and one whose access list lets others write
// (as a folder made at the root of a drive inherits for every signed-in user).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/object_access.h"
#include "base/private_dirs.h"
#include "base/wide_text.h"

namespace kiren {

namespace {

bool IsFolder(const std::wstring& APath) {
  const DWORD attributes = ::GetFileAttributesW(APath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Why the folder APath, open as ADir, is not private; empty when it is.
std::string PrivateDirProblem(const std::string& APath, HANDLE ADir) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(ADir, &info))
    return "папка " + APath + " недоступна: " + WinErrorText(::GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "папка " + APath + " является ссылкой";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return APath + " не является папкой";
  switch (ForeignAccess(ADir)) {
    case TForeignAccess::None:
      return {};
    case TForeignAccess::OtherOwner:
      return "папка " + APath + " принадлежит другому пользователю";
    case TForeignAccess::OthersMayWrite:
    case TForeignAccess::OthersMayRead:
      return "в папку " + APath + " могут писать другие пользователи";
    case TForeignAccess::Unknown:
      break;
  }
  return "права доступа к папке " + APath + " не удалось прочитать";
}

// Opens the folder APath as itself, never through a reparse point.
HANDLE OpenFolder(const std::string& APath, DWORD AShare) {
  return ::CreateFileW(
      Utf8ToWide(APath).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL, AShare,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

// The length of the part of APath that cannot be made: "C:" or "\\server\share" (with the
// separator after it), or nothing.
std::size_t RootLength(const std::string& APath) {
  const auto separator = [&APath](std::size_t AFrom) {
    const std::size_t pos = APath.find_first_of("/\\", AFrom);
    return pos == std::string::npos ? APath.size() : pos;
  };
  if (APath.size() >= 2 && APath[1] == ':')
    return 2;
  if (APath.size() >= 2 && (APath[0] == '/' || APath[0] == '\\') &&
      (APath[1] == '/' || APath[1] == '\\'))
    return separator(separator(2) + 1);
  return 0;
}

bool CreatePrivateDirs(const std::string& APath) {
  if (APath.empty()) {
    errno = ENOENT;
    return false;
  }
  std::size_t pos = RootLength(APath) + 1;
  while (pos <= APath.size()) {
    const std::size_t slash = APath.find_first_of("/\\", pos);
    const std::size_t end = slash == std::string::npos ? APath.size() : slash;
    const std::wstring partial = Utf8ToWide(APath.substr(0, end));
    if (end > 0 && !::CreateDirectoryW(partial.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS && !IsFolder(partial)) {
        errno = ErrnoOf(error);
        return false;
      }
    }
    pos = end + 1;
  }
  if (!IsFolder(Utf8ToWide(APath))) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool IsPrivateDir(const std::string& APath, std::string& AWhy) {
  const HANDLE dir = OpenFolder(APath, kShareAll);
  if (dir == INVALID_HANDLE_VALUE) {
    AWhy = "папка " + APath + " недоступна: " + WinErrorText(::GetLastError());
    return false;
  }
  AWhy = PrivateDirProblem(APath, dir);
  ::CloseHandle(dir);
  return AWhy.empty();
}

// The folder is held open without FILE_SHARE_DELETE, so that it cannot be removed or renamed
// while files are made in it.
int OpenPrivateDir(const std::string& APath, std::string& AWhy) {
  const HANDLE dir = OpenFolder(APath, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (dir == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (!IsPrivateDir(APath, AWhy))
      return -1;
    AWhy = "папка " + APath + " недоступна: " + WinErrorText(error);
    return -1;
  }
  AWhy = PrivateDirProblem(APath, dir);
  if (!AWhy.empty()) {
    ::CloseHandle(dir);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(dir), _O_RDONLY);
  if (fd < 0) {
    AWhy = "папка " + APath + " недоступна";
    ::CloseHandle(dir);
  }
  return fd;
}

}  // namespace kiren
