/*
 * Prepares the journal's SQLite file on Linux before SQLite opens it. A missing folder is made and
 * narrowed to its owner. A missing file is created exclusively with owner-only mode. An existing
 * path is checked to be a regular file that the process may read and write, in a folder it may
 * also write. Each outcome comes back as a TJournalFileCheck with the folder and, where the system
 * gave one, its error text. NarrowJournalFileModes separately strips group and other bits from the
 * journal and its -wal and -shm files when this user owns them.
 */
#include "journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/user_files.h"

namespace kiren {

namespace {

// Owner read and write only (0600). It is used both when the file is created and when existing
// files are narrowed.
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

TJournalFileCheck Check(TJournalFileState AState, std::string AFolder, std::string ADetail = {}) {
  return {.State = AState, .Folder = std::move(AFolder), .Detail = std::move(ADetail)};
}

}  // namespace

// The file is made with mode 0600, so it is never readable by others, not even for a moment;
// SQLite gives the -wal and -shm files the mode of the journal file.
TJournalFileCheck PrepareJournalFile(const std::string& APath) {
  const std::filesystem::path path(APath);
  std::error_code ec;
  // A bare name such as journal.sqlite3 has no parent path, so no folder is made and the folder is
  // reported as ".".
  if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ec)) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
      return Check(TJournalFileState::FolderFailed, path.parent_path().string(), ec.message());
    ::chmod(path.parent_path().c_str(), S_IRWXU);
  }
  const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
  struct stat st {};
  // Only a missing file (ENOENT) leads to creation. Any other stat failure, such as EACCES on a
  // folder along the path, is reported as CannotCheck with the system's text.
  if (::stat(APath.c_str(), &st) != 0) {
    if (errno != ENOENT)
      return Check(TJournalFileState::CannotCheck, dir, std::strerror(errno));
    if (!IsWritableDir(dir))
      return Check(TJournalFileState::DirNotWritable, dir);
    // O_EXCL makes open fail rather than open whatever already stands at the path, a symlink
    // included. A file made here is therefore new, with mode 0600 that the umask can only narrow.
    const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    // EEXIST means another process made the file between stat and open. That counts as Ready,
    // without the regular-file and write checks below.
    if (fd < 0 && errno != EEXIST)
      return Check(TJournalFileState::CannotCreate, dir, std::strerror(errno));
    if (fd >= 0)
      ::close(fd);
    return Check(TJournalFileState::Ready, dir);
  }
  if (!S_ISREG(st.st_mode))
    return Check(TJournalFileState::NotRegular, dir);
  // The folder must be writable too, since SQLite's WAL mode creates the -wal and -shm files
  // beside the journal.
  if (::access(APath.c_str(), R_OK | W_OK) != 0 || !IsWritableDir(dir))
    return Check(TJournalFileState::ReadOnly, dir);
  return Check(TJournalFileState::Ready, dir);
}

void NarrowJournalFileModes(const std::string& APath) {
  // The empty suffix stands for the journal file itself.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = APath + suffix;
    struct stat st {};
    // Only files that exist, give any bit to group or others (077), and belong to the effective
    // user are changed.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::chmod(file.c_str(), kFileMode);
  }
}

}  // namespace kiren
