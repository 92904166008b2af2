/*
 * Creates, checks and opens owner-only folders on POSIX. CreatePrivateDirs makes each prefix of
 * the path with mode 0700. IsPrivateDir inspects the folder with lstat. OpenPrivateDir opens it
 * with O_NOFOLLOW and checks the open descriptor with fstat, both checks going through
 * PrivateDirProblem, so the folder checked is the one that gets used.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/private_dirs.h"

namespace kiren {

bool CreatePrivateDirs(const std::string& APath) {
  if (APath.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string partial;
  std::size_t pos = 0;
  // The loop makes one pass past the last slash, so the whole path is made too: for "/a/b" it
  // tries "" (skipped), then "/a", then "/a/b".
  while (pos <= APath.size()) {
    const std::size_t slash = APath.find('/', pos);
    const std::size_t end = slash == std::string::npos ? APath.size() : slash;
    partial = APath.substr(0, end);
    // A part that already exists counts as made; mode 0700 applies only to folders created here.
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    pos = end + 1;
  }
  // stat follows a link, so a link to a folder passes here; IsPrivateDir is the check that refuses
  // links.
  struct stat st {};
  if (::stat(APath.c_str(), &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

namespace {

// Why the folder APath with status ASt is not private; empty when it is.
std::string PrivateDirProblem(const std::string& APath, const struct stat& ASt) {
  if (S_ISLNK(ASt.st_mode))
    return "папка " + APath + " является ссылкой";
  if (!S_ISDIR(ASt.st_mode))
    return APath + " не является папкой";
  if (ASt.st_uid != ::geteuid())
    return "папка " + APath + " принадлежит другому пользователю (uid " +
           std::to_string(ASt.st_uid) + ")";
  if ((ASt.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "в папку " + APath + " могут писать другие пользователи";
  return {};
}

}  // namespace

bool IsPrivateDir(const std::string& APath, std::string& AWhy) {
  struct stat st {};
  // lstat reports a link in APath's place instead of following it, so PrivateDirProblem sees the
  // link itself.
  if (::lstat(APath.c_str(), &st) != 0) {
    AWhy = "папка " + APath + " недоступна: " + std::strerror(errno);
    return false;
  }
  AWhy = PrivateDirProblem(APath, st);
  return AWhy.empty();
}

int OpenPrivateDir(const std::string& APath, std::string& AWhy) {
  const int fd = ::open(APath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first, because the lstat inside IsPrivateDir may overwrite it.
    const int err = errno;
    // A link or a file in its place: lstat names it.
    if (!IsPrivateDir(APath, AWhy))
      return -1;
    AWhy = "папка " + APath + " недоступна: " + std::strerror(err);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    AWhy = "папка " + APath + " недоступна: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  AWhy = PrivateDirProblem(APath, st);
  if (!AWhy.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kiren
