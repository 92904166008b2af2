// kiren-sim's firmware running in the test's own process, answering on a serial port that the
// code under test opens by name.
#pragma once

#include <memory>
#include <string>

#include "sim/firmware.h"

namespace kiren::test {

// On Linux (firmware_host_linux.cpp) a pseudo-terminal of the test's own (sim::TPtyHost). On
// Windows (firmware_host_windows.cpp) a pseudo-terminal the sim broker opens on the Linux side
// and maps as a COM port of the Wine prefix; its master side comes over the broker's connection
// (KIREN_SIM_BROKER) and the firmware answers on it here.
class TFirmwareHost {
 public:
  // AFirmware must outlive the host. Throws std::runtime_error (std::system_error) when no
  // port can be had.
  explicit TFirmwareHost(sim::TFirmware& AFirmware);
  ~TFirmwareHost();
  TFirmwareHost(const TFirmwareHost&) = delete;
  TFirmwareHost& operator=(const TFirmwareHost&) = delete;

  // The name the serial layer opens: "pts/N"; "COMn" on Windows.
  std::string PortName() const;
  // Unplugs the reader: the port's user sees a hang-up; the firmware answers no more.
  void Hangup();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace kiren::test
