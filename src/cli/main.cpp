// kiren-cli: the reader's commands from a terminal or a script, through the device worker.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "base/console_text.h"
#include "base/process_guard.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/interrupt_hook.h"
#include "cli/journal_cmd.h"
#include "cli/key_sources.h"
#include "cli/program_args.h"
#include "cli/session.h"
#include "logging/log_retention.h"
#include "operator/log_keys.h"
#include "operator/log_settings.h"

namespace {

// [Log] of the settings file the command uses (--settings, else the station's settings.ini)
// and --log-keys decide whether the debug log hides keys; old debug logs are deleted before the
// command runs. What the operator should know about either goes to stderr and stops nothing.
void StartDebugLog(const kiren::cli::TArgs& AArgs) {
  using namespace kiren;
  const op::TLogSettings log = op::ReadLogSettings(cli::SettingsOf(AArgs).Path);
  for (const std::string& line : op::ApplyLogKeySettings(log, AArgs.LogKeys))
    std::cerr << "kiren-cli: " << line << std::endl;
  for (const std::string& line : StartDbgLogs(log.KeepDays))
    std::cerr << "kiren-cli: " << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiren::cli;
  kiren::GuardProcessMemory();  // before any key is read
  const kiren::TUtf8Console console;
  InstallInterruptHook();
  const std::vector<std::string> words = ProgramArguments(argc, argv);
  HideKeyArguments(argc, argv);
  // --json counts wherever it stands, also when the rest of the line cannot be parsed.
  const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
  TArgs args;
  try {
    args = ParseArgs(words, Commands());
  } catch (const TUsageError& e) {
    return ReportUsageError(json, e.what());
  }
  if (args.Version) {
    std::cout << "kiren-cli " KIREN_VERSION "\n";
    return kExitOk;
  }
  if (args.Help) {
    std::cout << HelpText(args.Command);
    return kExitOk;
  }
  if (args.Command == nullptr) {
    if (json)
      return ReportUsageError(json, "не задана команда");
    std::cout << HelpText(nullptr);
    return kExitUsage;
  }
  if (args.Command->NeedsPort && args.Port.empty())
    return ReportUsageError(json, "не задан порт");
  StartDebugLog(args);
  return RunCommand(args);
}
