// What reading keys needs from the system: standard input (is it a terminal, waiting for it so
// that Ctrl+C ends the wait, one byte of it), the terminal's echo switched off for a prompt,
// a keys file opened safely, and the process's command line as other processes see it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kiren::cli {

// True when standard input is a terminal (a console on Windows) a person types at.
bool StdinIsTerminal();

// Waits until standard input can be read or has ended. False when interrupted (gInterrupted).
bool WaitStdin();

enum class TStdinByte {
  Read,   // AByte holds the next byte
  End,    // standard input ended (or cannot be read)
  Again,  // nothing was read but the input goes on (a signal broke the read): wait again
};
TStdinByte ReadStdinByte(char& AByte);

// Standard input's terminal without echo while it lives, the echo restored afterwards also when
// the input is interrupted. Does nothing when standard input is no terminal.
class TEchoOff {
 public:
  TEchoOff();
  ~TEchoOff();
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

// The text of the keys file APath, read only when it is a regular file (not a link) of the
// user's own that others can neither read nor write and holds at most AMaxSize bytes; the
// checks are made on the opened file. Otherwise empty, with AProblem saying why in Russian.
std::string ReadOwnKeysFile(const std::string& APath, std::size_t AMaxSize, std::string& AProblem);

// Hides the values AValues of key options given as arguments (they are already '*' in argv)
// where the system keeps the process's command line apart from argv, for other processes to
// read.
void HideInSystemCommandLine(const std::vector<std::string>& AValues);

}  // namespace kiren::cli
