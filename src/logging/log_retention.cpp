#include "logging/log_retention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/private_dirs.h"
#include "logging/common_logger.h"
#include "logging/dbg_logger.h"

namespace kiren {

namespace {

constexpr auto kDay = std::chrono::hours(24);

std::chrono::system_clock::time_point ModTime(const struct stat& ASt) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(ASt.st_mtim.tv_sec) +
          std::chrono::nanoseconds(ASt.st_mtim.tv_nsec)));
}

// Names of the entries of the open folder ADirFd (the descriptor stays open).
std::vector<std::string> EntryNames(int ADirFd) {
  std::vector<std::string> names;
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

TPruneResult PruneOldLogs(const std::string& ADir, const std::string& APrefix, int AKeepDays,
                          std::chrono::system_clock::time_point ANow) {
  TPruneResult result;
  if (AKeepDays <= 0)
    return result;
  const std::string dir = FolderPath(ADir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT)
    return result;
  // Entries are looked at and deleted relative to the folder opened and checked here.
  const int dirFd = OpenPrivateDir(dir, result.FolderProblem);
  if (dirFd < 0)
    return result;
  const auto limit = ANow - AKeepDays * kDay;
  for (const std::string& name : EntryNames(dirFd)) {
    if (!TCommonLogger::IsDatedFileName(name, APrefix))
      continue;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        ModTime(st) >= limit)
      continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0)
      ++result.Deleted;
    else
      result.Failures.push_back(name + ": " + std::strerror(errno));
  }
  ::close(dirFd);
  return result;
}

std::vector<std::string> StartDbgLogs(int AKeepDays) {
  const auto logger = DbgLogger();
  const std::string folder = FolderPath(logger->GetDir());
  std::vector<std::string> lines;
  std::string why;
  struct stat st {};
  // A folder that is not there yet is made for the owner alone with the first log.
  if (::lstat(folder.c_str(), &st) == 0 && !IsPrivateDir(folder, why))
    return {"Журнал обмена не ведётся и не очищается: " + why};
  const TPruneResult pruned =
      PruneOldLogs(folder, logger->GetPrefix(), AKeepDays, std::chrono::system_clock::now());
  if (!pruned.FolderProblem.empty())
    lines.push_back("Старые журналы обмена не удалены: " + pruned.FolderProblem);
  if (!pruned.Failures.empty())
    lines.push_back("Не удалось удалить старые журналы обмена в папке " + folder + " (" +
                    std::to_string(pruned.Failures.size()) + "), например " +
                    pruned.Failures.front());
  return lines;
}

}  // namespace kiren
