/*
 * Dispatches one parsed command line. RunCommand first rejects words for commands that take none
 * and resolves the keys. It answers ports and journal without a port. For the other commands,
 * Prepare validates the options and builds the step, and only then is the session connected and
 * the step run. Usage errors, journal refusals and interrupted key input become exit statuses.
 */
#include "cli/commands.h"

#include <map>

#include "cli/card_commands.h"
#include "cli/journal_cmd.h"
#include "cli/key_sources.h"
#include "cli/output.h"
#include "cli/reader_commands.h"
#include "cli/session.h"
#include "cli/session_steps.h"

namespace kiren::cli {

namespace {

// Validates the command's options and gives the step that runs on the connection.
TRun Prepare(const TArgs& AArgs, const TOut& AOut) {
  using TPrepare = TRun (*)(const TArgs&, const TOut&);
  // Built once; mode and priority share CmdMode and differ only in the mode kind.
  static const std::map<std::string, TPrepare> kCommands = {
      {"info", CmdInfo},
      {"watch", CmdWatch},
      {"read-block", CmdReadBlock},
      {"write-params", CmdWriteParams},
      {"write-code", CmdWriteCode},
      {"issue", CmdIssue},
      {"clear", CmdClear},
      {"mode",
       [](const TArgs& A, const TOut& O) { return CmdMode(A, O, op::TModeKind::Universal); }},
      {"priority",
       [](const TArgs& A, const TOut& O) { return CmdMode(A, O, op::TModeKind::EmissionPrior); }},
  };
  const std::string& name = AArgs.Command->Name;
  const auto it = kCommands.find(name);
  if (it == kCommands.end())
    throw TUsageError("неизвестная команда " + name);
  return it->second(AArgs, AOut);
}

void CheckWords(const TArgs& AArgs) {
  // An empty Words string marks a command that takes no words, so any word given is a usage error.
  if (*AArgs.Command->Words == '\0' && !AArgs.Words.empty())
    throw TUsageError(std::string("команда ") + AArgs.Command->Name +
                      " не принимает слов, получено \"" + AArgs.Words.front() + "\"");
}

}  // namespace

int RunCommand(const TArgs& AArgs) {
  const TOut out(AArgs.Json);
  // A copy, because ResolveKeys fills keys into it.
  TArgs args = AArgs;  // with the keys from the file, standard input or the prompt
  try {
    CheckWords(args);
    ResolveKeys(args);
    // ports and journal need no reader port and return before the session is made.
    if (std::string(args.Command->Name) == "ports")
      return CmdPorts(out);
    if (std::string(args.Command->Name) == "journal")
      return RunJournalCommand(args);
    // Prepared before Connect, so an option error exits with the usage status without opening the
    // port.
    const TRun run = Prepare(args, out);
    TSession session(args.Port);
    std::string error;
    if (!session.Connect(error))
      return out.Fail(gInterrupted ? kExitFailed : kExitConnection, error);
    return run(session);
  } catch (const TUsageError& e) {
    return ReportUsageError(args.Json, e.what());
  } catch (const TJournalRefused& e) {
    return out.Fail(kExitNotJournaled, e.what());
  } catch (const TKeyInputInterrupted& e) {
    return out.Fail(kExitFailed, e.what());
  }
}

}  // namespace kiren::cli
