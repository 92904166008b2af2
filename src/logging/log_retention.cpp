/*
 * Deletes dated debug logs older than a cutoff and turns what happened into operator messages.
 * PruneOldLogs opens the folder as a private one and lists its regular files. Through that open
 * descriptor it deletes each file whose name fits the logger's dated pattern and whose last write
 * is before the cutoff. StartDbgLogs checks the debug logger's folder first, then turns
 * PruneOldLogs' folder problem and failures into at most two lines.
 */
#include "logging/log_retention.h"

#include <unistd.h>

#include "base/private_dirs.h"
#include "logging/common_logger.h"
#include "logging/dbg_logger.h"
#include "logging/log_file_ops.h"

namespace kiren {

namespace {

constexpr auto kDay = std::chrono::hours(24);

}  // namespace

TPruneResult PruneOldLogs(const std::string& ADir, const std::string& APrefix, int AKeepDays,
                          std::chrono::system_clock::time_point ANow) {
  TPruneResult result;
  if (AKeepDays <= 0)
    return result;
  const std::string dir = FolderPath(ADir);
  // A folder that is not there gives an empty result with no FolderProblem and no failures, since
  // there is nothing to prune.
  if (logfiles::PathMissing(dir))
    return result;
  // Entries are looked at and deleted relative to the folder opened and checked here.
  const int dirFd = OpenPrivateDir(dir, result.FolderProblem);
  if (dirFd < 0)
    return result;
  // With AKeepDays 7 and ANow at noon on the 10th, the limit is noon on the 3rd. A file written
  // exactly at the limit stays, because only Written < limit goes on to deletion.
  const auto limit = ANow - AKeepDays * kDay;
  for (const logfiles::TFolderFile& file : logfiles::RegularFilesIn(dirFd)) {
    if (!TCommonLogger::IsDatedFileName(file.Name, APrefix) || file.Written >= limit)
      continue;
    std::string error;
    if (logfiles::DeleteRegularFileIn(dirFd, file.Name, error))
      ++result.Deleted;
    else
      result.Failures.push_back(file.Name + ": " + error);
  }
  ::close(dirFd);
  return result;
}

std::vector<std::string> StartDbgLogs(int AKeepDays) {
  const auto logger = DbgLogger();
  const std::string folder = FolderPath(logger->GetDir());
  std::vector<std::string> lines;
  std::string why;
  // A folder that is not there yet is made for the owner alone with the first log.
  if (logfiles::PathExists(folder) && !IsPrivateDir(folder, why))
    return {"Журнал обмена не ведётся и не очищается: " + why};
  const TPruneResult pruned =
      PruneOldLogs(folder, logger->GetPrefix(), AKeepDays, std::chrono::system_clock::now());
  if (!pruned.FolderProblem.empty())
    lines.push_back("Старые журналы обмена не удалены: " + pruned.FolderProblem);
  // Only the count and the first failure are shown, so one line covers any number of files.
  if (!pruned.Failures.empty())
    lines.push_back("Не удалось удалить старые журналы обмена в папке " + folder + " (" +
                    std::to_string(pruned.Failures.size()) + "), например " +
                    pruned.Failures.front());
  return lines;
}

}  // namespace kiren
