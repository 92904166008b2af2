// Old debug logs are deleted when a program starts, so that the exchanges (and any keys
// logged in clear) are not kept for ever.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kiren {

struct TPruneResult {
  int Deleted = 0;
  // Why nothing was looked at: the folder is not a private one (see IsPrivateDir). A folder
  // that does not exist is no problem.
  std::string FolderProblem;
  // Files that could not be deleted, "name: reason" each.
  std::vector<std::string> Failures;
};

// Deletes the logs in ADir that this logger named itself (APrefix + "yyyy.mm.dd_hh.nn.ss"
// [+ "_N"] + ".txt", see TCommonLogger::IsDatedFileName) and that were last written more than
// AKeepDays days before ANow. Only regular files are deleted: links (never followed), folders
// and other names stay, and nothing is deleted in a folder that is a link or that group or
// others can write into. AKeepDays 0 or less keeps everything.
TPruneResult PruneOldLogs(const std::string& ADir, const std::string& APrefix, int AKeepDays,
                          std::chrono::system_clock::time_point ANow);

// What a program does with the debug log when it starts: deletes debug logs older than
// AKeepDays days in the debug log's folder, and checks that folder. Returns the lines to show
// the operator (in Russian; empty when all is well): a folder in which no log can be written,
// and files that could not be deleted.
std::vector<std::string> StartDbgLogs(int AKeepDays);

}  // namespace kiren
