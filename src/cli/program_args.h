// The program's command-line arguments as UTF-8 texts, whatever the system hands main.
#pragma once

#include <string>
#include <vector>

namespace kiren::cli {

// The arguments after the program's name. On Linux they are argv's own bytes; on Windows main's
// argv is in the ANSI code page, which cannot hold every name (a Cyrillic folder in a code page
// of another language), so they are read again from the UTF-16 command line.
std::vector<std::string> ProgramArguments(int AArgc, char** AArgv);

}  // namespace kiren::cli
