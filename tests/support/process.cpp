// What reading a child's output means on every system; process_<system>.cpp reads it.
#include <string>

#include "process.h"

namespace kiren::test {

// The search starts at FConsumed and, on a match, moves FConsumed past it. For output
// "ready\nready\n", a first WaitFor("ready") sets it to 5 and a second finds the text at 6 and
// sets it to 11. Text already present is found even with a zero timeout, because the deadline is
// checked only after searching.
bool TProcess::WaitFor(const std::string& AText, std::chrono::milliseconds ATimeout) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  for (;;) {
    const auto pos = FOutput.find(AText, FConsumed);
    if (pos != std::string::npos) {
      FConsumed = pos + AText.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || !OutputOpen())
      return false;
    ReadSome(50);
  }
}

std::optional<std::string> TProcess::ReadLine(std::chrono::milliseconds ATimeout) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  for (;;) {
    const auto eol = FOutput.find('\n', FConsumed);
    if (eol != std::string::npos) {
      std::string line = FOutput.substr(FConsumed, eol - FConsumed);
      FConsumed = eol + 1;
      return line;
    }
    if (std::chrono::steady_clock::now() >= deadline || !OutputOpen())
      return std::nullopt;
    ReadSome(50);
  }
}

// Only once the exit status is known does it drain the pipe with non-blocking reads until nothing
// more comes; before that it returns just what has been read.
const std::string& TProcess::Output() {
  if (FStatus)
    while (ReadSome(0)) {
    }
  return FOutput;
}

}  // namespace kiren::test
