// Discovery of the reader's serial ports among present USB devices: on Linux through sysfs,
// followed by the registered virtual readers; on Windows through the Ports setup class.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/virtual_readers.h"

namespace kiren {

// Hardware-ID filter of the reader (USB vendor 0x0483, product 0x5740).
inline const std::string kReaderPidVid = "VID_0483&PID_5740";

struct TUSBDevInfo {
  std::string Port;          // ttyACM0 (pts/3 for a virtual reader); COM7 on Windows
  std::string DeviceDesc;    // USB product string
  std::string HardwareID;    // USB\VID_0483&PID_5740&REV_0200
  std::string FriendlyName;  // DeviceDesc followed by the port in brackets
  void Clear() { *this = TUSBDevInfo{}; }
};

using TUSBDevProc = std::function<void(const TUSBDevInfo&)>;

// Text between the last "(" and the final ")" of a friendly name: "Serial (ttyACM0)" gives
// ttyACM0. Empty when the name does not end with ")".
std::string PortFromFriendlyName(const std::string& AFriendlyName);

// True when the upper-cased hardware ID contains APidVid (which is taken as it is).
bool HardwareIdMatches(const std::string& AHardwareID, const std::string& APidVid);

// Calls AProc for every tty under <ASysRoot>/class/tty that belongs to a USB device, in
// tty name order; on Windows for every present device of the Ports setup class, in the
// order the system enumerates them (ASysRoot is not used there). Nothing happens when AProc
// is empty.
void EnumUsbDevices(const TUSBDevProc& AProc, const std::string& ASysRoot = "/sys");

// Replaces AList with the ports whose upper-cased hardware ID contains APidVid: USB devices
// first, then registered virtual readers (none on Windows; ASysRoot and AReadersDir are not
// used there). No sorting, no removal of duplicates; a device whose port cannot be told
// gives an empty entry.
void EnumComPorts(std::vector<std::string>& AList, const std::string& APidVid,
                  const std::string& ASysRoot = "/sys",
                  const std::string& AReadersDir = VirtualReadersDir());

}  // namespace kiren
