/*
 * POSIX side of the no-follow file helpers. Reads open with O_NOFOLLOW and check the descriptor
 * with fstat. For writes, CreateFileBeside makes a temporary and returns its path, which the
 * caller passes to ReplaceWith. ReplaceWith reopens it, checks it is a regular file, makes it
 * 0600, syncs it, renames it over the target and then syncs the folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/safe_files.h"

namespace kiren {

namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;

std::string Quoted(const std::string& APath) {
  return "«" + APath + "»";
}

std::string SystemError(int AErrno) {
  return std::strerror(AErrno);
}

bool WriteAll(int AFd, std::string_view AContent) {
  while (!AContent.empty()) {
    const ssize_t n = ::write(AFd, AContent.data(), AContent.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    AContent.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until read returns 0 (end of file), retrying on EINTR; on an error AText keeps what was
// read so far.
bool ReadAll(int AFd, std::string& AText) {
  AText.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(AFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    AText.append(buf, static_cast<std::size_t>(n));
  }
}

// The rename is on disk once the folder's entry is; a failure here only weakens that.
void SyncFolderOf(const std::string& APath) {
  const std::filesystem::path parent = std::filesystem::path(APath).parent_path();
  // An empty parent means a bare file name in the current folder: for "notes.txt" the folder "."
  // is synced.
  const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool IsSymbolicLink(const std::string& APath) {
  struct stat st {};
  return ::lstat(APath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TFileRead ReadFileNoFollow(const std::string& APath, std::string& AText, std::string& AWhy) {
  AText.clear();
  // O_NONBLOCK: a pipe planted in the file's place does not hold the program up.
  const int fd = ::open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as Missing; ELOOP is what O_NOFOLLOW returns for a link in the last part.
    if (errno == ENOENT)
      return TFileRead::Missing;
    AWhy = errno == ELOOP ? "на месте " + Quoted(APath) + " ссылка"
                          : Quoted(APath) + ": " + SystemError(errno);
    return TFileRead::Refused;
  }
  struct stat st {};
  TFileRead result = TFileRead::Read;
  // A FIFO or device opened with O_NONBLOCK is refused here, before any read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    AWhy = Quoted(APath) + " не является обычным файлом";
    result = TFileRead::Refused;
  } else if (!ReadAll(fd, AText)) {
    AWhy = Quoted(APath) + ": " + SystemError(errno);
    result = TFileRead::Refused;
  }
  ::close(fd);
  return result;
}

std::string CreateFileBeside(const std::string& APath, std::string_view AContent,
                             std::string& AError) {
  // mkostemp replaces the six X's in place, so the name is built in a writable, null-terminated
  // buffer: "a.ini" becomes something like "a.ini.Q3fz9k".
  std::vector<char> name(APath.begin(), APath.end());
  for (const char ch : std::string_view(".XXXXXX"))
    name.push_back(ch);
  name.push_back('\0');
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600 under a name of its own.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    AError = SystemError(errno);
    return {};
  }
  const bool written = ::fchmod(fd, kPrivateMode) == 0 && WriteAll(fd, AContent);
  // errno is saved before close, which may change it; when the write failed, that is the reason
  // reported.
  const int error = errno;
  if (::close(fd) == 0 && written)
    return name.data();
  ::unlink(name.data());
  AError = SystemError(error);
  return {};
}

bool ReplaceWith(const std::string& ATemp, const std::string& APath, std::string& AError) {
  // O_NOFOLLOW and S_ISREG refuse anything that has taken ATemp's name since it was made, and the
  // mode is set to 0600 again before the flush.
  const int fd = ::open(ATemp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::fchmod(fd, kPrivateMode) == 0 && ::fsync(fd) == 0;
  int error = errno;
  if (fd >= 0)
    ::close(fd);
  // The rename runs only when the temporary has passed every check; on any failure ATemp is
  // removed so no stray copy of the content is left.
  if (ok && ::rename(ATemp.c_str(), APath.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(ATemp.c_str());
    AError = SystemError(error);
    return false;
  }
  SyncFolderOf(APath);
  return true;
}

}  // namespace kiren
