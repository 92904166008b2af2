// Devices of the Ports setup class registered the way a driver's setup program does, for tests
// of discovery on Windows (under Wine the class holds only what a test registers).
#pragma once

#include <string>

namespace kiren::test {

// Registers one Ports-class device with the hardware ID, friendly name and PortName value
// given (PortName empty: no value) and the description ADescription, by which
// RemovePortsClassDevices finds it again. Throws std::runtime_error when SetupDi refuses.
void RegisterPortsClassDevice(const std::wstring& AHardwareID, const std::wstring& AFriendlyName,
                              const std::wstring& APortName, const std::wstring& ADescription);

// Removes the Ports-class devices whose description is ADescription, present or not.
void RemovePortsClassDevices(const std::wstring& ADescription);

}  // namespace kiren::test
