// Virtual readers on Windows: none. The simulator is a Linux program on a pseudo-terminal;
// on Windows a simulated reader is reached as a COM port, and discovery finds it there.
// The registry is kept as an empty one so that callers need no second path.
#include "serial/virtual_readers.h"

namespace kiren {

std::string VirtualReadersDir() {
  return {};
}

std::string FallbackReadersDir(const std::string&) {
  return {};
}

std::string RegisterVirtualReader(const TVirtualReader&, const std::string&) {
  return {};
}

void UnregisterVirtualReader(const std::string&) {}

std::vector<TVirtualReader> ListVirtualReaders(const std::string&) {
  return {};
}

}  // namespace kiren
