/*
 * Backs TFirmwareHost on Linux with a sim::TPtyHost held behind the pimpl, and passes port name
 * and hangup straight through to it.
 */
#include "firmware_host.h"

#include "sim/pty_host.h"

namespace kiren::test {

struct TFirmwareHost::TImpl {
  explicit TImpl(sim::TFirmware& AFirmware) : Host(AFirmware) {}
  sim::TPtyHost Host;
};

TFirmwareHost::TFirmwareHost(sim::TFirmware& AFirmware)
    : FImpl(std::make_unique<TImpl>(AFirmware)) {}

TFirmwareHost::~TFirmwareHost() = default;

std::string TFirmwareHost::PortName() const {
  return FImpl->Host.PortName();
}

void TFirmwareHost::Hangup() {
  FImpl->Host.Hangup();
}

}  // namespace kiren::test
