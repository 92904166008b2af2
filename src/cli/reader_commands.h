// The commands that talk to the reader itself or only read a card: ports, info, watch,
// read-block, mode and priority.
#pragma once

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session_steps.h"
#include "operator/reader.h"

namespace kiren::cli {

// Runs without a connection: the ports of the readers plugged in.
int CmdPorts(const TOut& AOut);

// Each validates its options and gives the step that runs on the connection.
TRun CmdInfo(const TArgs& AArgs, const TOut& AOut);
TRun CmdWatch(const TArgs& AArgs, const TOut& AOut);
TRun CmdReadBlock(const TArgs& AArgs, const TOut& AOut);
// mode (AKind Universal) and priority (AKind EmissionPrior): on, off or query.
TRun CmdMode(const TArgs& AArgs, const TOut& AOut, op::TModeKind AKind);

}  // namespace kiren::cli
