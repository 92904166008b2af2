// The part of the port's back end that is the same on every system.
#include "serial/port_io.h"

namespace kiren::tty {

std::string DevicePath(const std::string& AName, std::string& APort) {
  if (AName.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
    APort = AName.substr(kDevicePrefix.size());
    return AName;
  }
  APort = AName;
  return std::string(kDevicePrefix) + AName;
}

}  // namespace kiren::tty
