// The commands that write a card or the reader's emission parameters, each attempt journaled:
// write-params, write-code (one card; --count hands it to the batch), issue and clear.
#pragma once

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session_steps.h"

namespace kiren::cli {

// Each validates its options and gives the step that runs on the connection.
TRun CmdWriteParams(const TArgs& AArgs, const TOut& AOut);
TRun CmdWriteCode(const TArgs& AArgs, const TOut& AOut);
TRun CmdIssue(const TArgs& AArgs, const TOut& AOut);
TRun CmdClear(const TArgs& AArgs, const TOut& AOut);

}  // namespace kiren::cli
