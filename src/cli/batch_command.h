// write-code --count N: a batch run. Cards are written as they come, each with the next code of
// the journal series (--series; a new series starts at --code); a card that fails is reported
// and the run goes on. The run ends when N cards are written, or no card came for --wait
// seconds, with the list of the cards that were not made. Its status is the worst outcome of
// its cards and its end by the rank of op::TRunOutcome, whatever order they came in.
#pragma once

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session_steps.h"

namespace kiren::cli {

// Validates the options and gives the step that runs the batch on the connection.
TRun CmdWriteCodeBatch(const TArgs& AArgs, const TOut& AOut);

}  // namespace kiren::cli
