// kiren-cli and the issuance journal: opening it for the card commands, and the journal
// command that lists it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session_steps.h"
#include "operator/issuing.h"
#include "operator/journal_open.h"

namespace kiren::cli {

// The journal is unavailable and --no-journal was not given: nothing touched the card.
class TJournalRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The journal options of AArgs (--journal PATH, else the usual place beside the program).
op::TJournalOptions JournalOptions(const TArgs& AArgs);

// The settings file of AArgs: --settings FILE, else the station's settings.ini (beside the
// program or in ~/.config/kiren/).
op::TSettingsLocation SettingsOf(const TArgs& AArgs);

// The journal of AArgs: --journal or --register, else [Journal] of SettingsOf(AArgs).
op::TJournalOpening OpenJournalOf(const TArgs& AArgs);

// The step of a card command: the issuing service made now, with the journal opened and the
// questions answered by --no-journal and --allow-duplicate, told on the connection which reader
// it works with, then handed to ABody with the session. Throws TJournalRefused when the journal
// cannot be opened and --no-journal is absent; with it, AOut notes the journal's message.
using TServiceStep = std::function<int(TSession& ASession, op::TIssuingService& AService)>;
TRun IssuingServiceRun(const TArgs& AArgs, const TOut& AOut, TServiceStep ABody);

// The journal filter of --since, --until, --uid and --code; throws TUsageError for values that
// cannot be used.
TJournalFilter JournalFilterOf(const TArgs& AArgs);

// The journal command: rows newest first as text lines, CSV (--csv) or JSON lines (--json).
// Returns the exit status.
int RunJournalCommand(const TArgs& AArgs);

}  // namespace kiren::cli
