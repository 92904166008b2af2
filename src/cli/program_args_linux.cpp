/*
 * Copies argv after the program's name; Linux bytes are used as they stand.
 */
#include "cli/program_args.h"

namespace kiren::cli {

std::vector<std::string> ProgramArguments(int AArgc, char** AArgv) {
  return std::vector<std::string>(AArgv + 1, AArgv + AArgc);
}

}  // namespace kiren::cli
