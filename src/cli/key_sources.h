// Sector keys for kiren-cli without the command line: a keys file (--keys-file FILE), standard
// input, or a prompt without echo on the terminal. Keys from every source go into the same
// option values as keys given as arguments, so that they are checked with the same messages.
// No message here ever holds a key.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/args.h"

namespace kiren::cli {

// Ctrl+C or SIGTERM while a key was awaited on standard input.
class TKeyInputInterrupted : public std::runtime_error {
 public:
  TKeyInputInterrupted() : std::runtime_error("Прервано") {}
};

// Whether option AName (without dashes) carries a sector key.
bool IsKeyOption(const std::string& AName);

// The key options of ACommand, in the order of its table.
std::vector<std::string> KeyOptions(const TCommandSpec& ACommand);

// The "name=value" lines of a keys file for the key options ANames: blank lines and lines
// whose first character other than a blank is '#' do not count. A line without '=', an unknown
// name or a name given twice is refused with a TUsageError naming the line's number.
std::map<std::string, std::string> ParseKeyLines(const std::string& AText,
                                                 const std::vector<std::string>& ANames);

// The text of the keys file APath. Refused with a TUsageError unless it is a regular file (not
// a link) of the user's own that group and others can neither read nor write; the checks are
// made on the opened file.
std::string ReadKeysFile(const std::string& APath);

// Gives AArgs's key options their values from --keys-file (a file, or "-": standard input)
// and, for each key option given as "-", one line of standard input in the order of the
// command line, or a prompt without echo when standard input is a terminal. A key given as an
// argument is left as it is, with a one-line warning on stderr. Throws TUsageError for a source
// that cannot be used, TKeyInputInterrupted when interrupted at the prompt.
void ResolveKeys(TArgs& AArgs);

// Overwrites, in the process's own argument strings, the values of key options given as
// arguments ("--key-a VALUE", "--key-a=VALUE") with '*', once they have been copied: ps and
// /proc/PID/cmdline then show them hidden for the rest of the run. On Windows, where other
// processes read the command line the system keeps apart from argv, the values are hidden
// there too (HideInSystemCommandLine).
void HideKeyArguments(int AArgc, char** AArgv);

}  // namespace kiren::cli
