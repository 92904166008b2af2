// What a failure of the port means: the one place where the system's error codes (errno values
// on Linux, GetLastError values on Windows; port_error_<system>.cpp) are read, the codes
// LastErrorCode reports and their texts.
#pragma once

#include <cstdint>
#include <string>

namespace kiren {

enum class TPortCondition {
  None,      // no failure
  NotFound,  // no such port (also an empty port name)
  Closed,    // the port is not open
  Gone,      // the device behind the port has vanished (hang-up, unplugged)
  Busy,      // another program holds the port
  TimedOut,  // a write was cut short by its timeout
  Other,     // anything else; the system's error code tells
};

// Error codes the port words itself (on Windows the system's own codes for a missing file and
// an invalid handle); every other code is the system's error code.
constexpr std::uint32_t kErrPortNotFound = 2;
constexpr std::uint32_t kErrPortClosed = 6;

struct TPortError {
  TPortCondition Condition = TPortCondition::None;
  std::uint32_t Code = 0;  // what LastErrorCode reports
};

// Meaning of an errno value from the tty layer. AWhileOpen: the call failed on an open port,
// where a vanished node or device means the device is gone; while opening it means there is
// no such port. The code keeps the errno value, except that a missing port reads as 2 and
// ENXIO (whose number is the port's "closed" code) as 2 as well.
// On Windows: a port held by another program is refused as access denied while opening;
// on an open handle access denied and the driver's device errors mean the device is gone.
TPortError PortErrorOf(int AErrno, bool AWhileOpen);
// The port's own conditions: NotFound gives code 2, Closed code 6.
TPortError PortError(TPortCondition ACondition);

// Text of an error code as LastErrorStr shows it.
std::string ComErrorText(std::uint32_t ACode);

}  // namespace kiren
