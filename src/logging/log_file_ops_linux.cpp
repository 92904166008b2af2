/*
 * Carries out the log-file operations with POSIX calls made relative to an open folder descriptor,
 * so each name is looked up only inside that folder. Existing files are opened with O_NOFOLLOW and
 * checked through fstat or fstatat, without following links, before use. Failures come back as -1
 * or false, with errno or a reason text.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "logging/log_file_ops.h"

namespace kiren::logfiles {

namespace {

// O_EXCL with O_CREAT fails with EEXIST when anything, even a dangling link, has the name;
// O_APPEND puts each write at the end.
constexpr int kNewFileFlags = O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from blocking when the name is a FIFO or device, which the S_ISREG
// checks then refuse.
constexpr int kExistingFileFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string LastErrorText(int AErrno) {
  return std::system_category().message(AErrno);
}

std::chrono::system_clock::time_point ModTime(const struct stat& ASt) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(ASt.st_mtim.tv_sec) +
          std::chrono::nanoseconds(ASt.st_mtim.tv_nsec)));
}

// Names of the entries of the open folder ADirFd (the descriptor stays open).
std::vector<std::string> EntryNames(int ADirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor fdopendir took over, so a duplicate is handed in and ADirFd
  // stays open.
  const int own = ::dup(ADirFd);
  if (own < 0)
    return names;
  DIR* d = ::fdopendir(own);
  if (d == nullptr) {
    ::close(own);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d))
    names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace

bool MakeFolderIn(int ADirFd, const std::string& AName) {
  return ::mkdirat(ADirFd, AName.c_str(), 0700) == 0 || errno == EEXIST;
}

int CreateNewFileIn(int ADirFd, const std::string& AName) {
  return ::openat(ADirFd, AName.c_str(), kNewFileFlags, 0600);
}

int OpenOwnFileIn(int ADirFd, const std::string& AName, const std::string& APath,
                  std::string& AWhy) {
  const int fd = ::openat(ADirFd, AName.c_str(), kExistingFileFlags);
  if (fd < 0) {
    // O_NOFOLLOW gives ELOOP when the last name component is a symbolic link.
    AWhy = errno == ELOOP ? "файл журнала " + APath + " является ссылкой"
                          : "файл журнала " + APath + ": " + LastErrorText(errno);
    return -1;
  }
  // The checks run on the opened descriptor, not the name, so the file tested is the file
  // returned.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    AWhy = "файл журнала " + APath + ": " + LastErrorText(errno);
  else if (!S_ISREG(st.st_mode))
    AWhy = APath + " не является обычным файлом";
  else if (st.st_uid != ::geteuid())
    AWhy = "файл журнала " + APath + " принадлежит другому пользователю";
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    AWhy = "в файл журнала " + APath + " могут писать другие пользователи";
  else
    AWhy.clear();
  if (!AWhy.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ReopenFileIn(int ADirFd, const std::string& AName, const TFileId& AId) {
  const int fd = ::openat(ADirFd, AName.c_str(), kExistingFileFlags);
  if (fd < 0)
    return -1;
  struct stat st {};
  // Device and inode must equal AId, so a different file put under the same name is closed and
  // refused.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == AId.Dev && st.st_ino == AId.Ino)
    return fd;
  ::close(fd);
  return -1;
}

bool FileIdAndSize(int AFd, TFileId& AId, std::int64_t& ASize) {
  struct stat st {};
  if (::fstat(AFd, &st) != 0)
    return false;
  AId = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  ASize = static_cast<std::int64_t>(st.st_size);
  return true;
}

std::vector<TFolderFile> RegularFilesIn(int ADirFd) {
  std::vector<TFolderFile> files;
  for (const std::string& name : EntryNames(ADirFd)) {
    struct stat st {};
    if (::fstatat(ADirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      files.push_back({name, ModTime(st)});
  }
  return files;
}

bool DeleteRegularFileIn(int ADirFd, const std::string& AName, std::string& AError) {
  struct stat st {};
  if (::fstatat(ADirFd, AName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    AError = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    AError = "не является обычным файлом";
    return false;
  }
  if (::unlinkat(ADirFd, AName.c_str(), 0) == 0)
    return true;
  AError = std::strerror(errno);
  return false;
}

bool PathExists(const std::string& APath) {
  struct stat st {};
  return ::lstat(APath.c_str(), &st) == 0;
}

// Only ENOENT counts as missing; a permission error or other lstat failure gives false.
bool PathMissing(const std::string& APath) {
  struct stat st {};
  return ::lstat(APath.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace kiren::logfiles
