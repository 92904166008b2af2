/*
 * Writes a file in one step with owner-only mode. A fresh temporary from mkostemp is made beside
 * the target, written in full, synced, closed and then renamed over the target. On any failure the
 * temporary is unlinked and the first error is reported.
 */
#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kiren {

namespace {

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

}  // namespace

bool WritePrivateFile(const std::string& APath, std::string_view AContent, std::string& AError) {
  std::string temp = APath + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    AError = std::strerror(errno);
    return false;
  }
  temp = name.data();
  // fchmod sets 0600 whatever the umask is. The && chain stops at the first failing call, so errno
  // is read right after its cause.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, AContent) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), APath.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok)
    return true;
  ::unlink(temp.c_str());
  AError = std::strerror(error);
  return false;
}

}  // namespace kiren
