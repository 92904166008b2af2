// Port names by number, the parts every system shares; the listings are in
// dev_ports_<system>.cpp.
#include "serial/dev_ports.h"

#include <algorithm>
#include <limits>

#include "serial/port_io.h"

namespace kiren {

// Joins every digit of the name into one number, wherever it stands: "ttyUSB12" gives 12, "a1b2"
// gives 12. A name with no digit, or digits past the int32 maximum, gives 1000.
std::int32_t PortNumber(const std::string& AName) {
  std::int64_t V = 0;
  bool Any = false;
  for (const char C : AName) {
    if (C < '0' || C > '9')
      continue;
    Any = true;
    V = V * 10 + (C - '0');
    if (V > std::numeric_limits<std::int32_t>::max())
      return 1000;
  }
  return Any ? static_cast<std::int32_t>(V) : 1000;
}

void SortPorts(TPortArray& APorts) {
  for (auto& P : APorts)
    P.num = PortNumber(P.name);
  // Stable, so ports with equal numbers (ttyS1, ttyACM1) keep the order they came in.
  std::stable_sort(APorts.begin(), APorts.end(),
                   [](const TPortInfo& A, const TPortInfo& B) { return A.num < B.num; });
}

std::string PortDevicePath(const std::string& APort) {
  std::string Port;
  return tty::DevicePath(APort, Port);
}

}  // namespace kiren
