// The command line of kiren-cli: its commands and their help, and running one parsed line.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"

namespace kiren::cli {

// The commands with their options, for parsing and help.
const std::vector<TCommandSpec>& Commands();

// Help text: the overview without a command, else the command's own.
std::string HelpText(const TCommandSpec* ACommand);

// Runs a parsed command line; returns the exit status. Every value is checked before the port
// is opened.
int RunCommand(const TArgs& AArgs);

}  // namespace kiren::cli
