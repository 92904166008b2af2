// Port discovery on Linux: USB serial devices through sysfs, then the registered virtual
// readers.
#include "serial/usb.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/text_utils.h"

namespace kiren {

namespace {

namespace fs = std::filesystem;

// First line of a sysfs attribute file, up to a NUL; empty when it cannot be read.
std::string ReadAttr(const fs::path& AFile) {
  std::ifstream In(AFile);
  std::string Line;
  std::getline(In, Line);
  Line = Line.substr(0, Line.find('\0'));
  // Trailing carriage returns and spaces are dropped, so "0483 \r" gives 0483; tabs and leading
  // spaces stay.
  while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
    Line.pop_back();
  return Line;
}

// Walks up from the tty's device to the USB device directory, the first one that
// carries idVendor and idProduct.
bool FindUsbDevice(const fs::path& ATtyDir, const fs::path& ASysRoot, fs::path& AUsbDir) {
  std::error_code Ec;
  // The device link is resolved to its real path, so walking parent_path follows the bus
  // hierarchy; a tty without a device link fails here and is skipped.
  fs::path Dir = fs::canonical(ATtyDir / "device", Ec);
  if (Ec)
    return false;
  const fs::path Root = fs::canonical(ASysRoot, Ec);
  if (Ec)
    return false;
  // The walk ends at the resolved sysfs root, or at "/" when the device lies outside it; an error
  // from exists counts as absent.
  while (Dir.has_relative_path() && Dir != Root) {
    if (fs::exists(Dir / "idVendor", Ec) && fs::exists(Dir / "idProduct", Ec)) {
      AUsbDir = Dir;
      return true;
    }
    Dir = Dir.parent_path();
  }
  return false;
}

TUSBDevInfo ReadUsbDevInfo(const std::string& ATty, const fs::path& AUsbDir) {
  TUSBDevInfo Info;
  // The ID takes the form the filter is written in: idVendor 0483, idProduct 5740 and bcdDevice
  // 0200 give USB\VID_0483&PID_5740&REV_0200.
  std::string Id = "USB\\VID_" + UpperCase(ReadAttr(AUsbDir / "idVendor")) + "&PID_" +
                   UpperCase(ReadAttr(AUsbDir / "idProduct"));
  const std::string Rev = ReadAttr(AUsbDir / "bcdDevice");
  if (!Rev.empty())
    Id += "&REV_" + UpperCase(Rev);
  Info.HardwareID = Id;
  Info.DeviceDesc = ReadAttr(AUsbDir / "product");
  if (Info.DeviceDesc.empty())
    Info.DeviceDesc = "USB Serial Device";
  Info.Port = ATty;
  Info.FriendlyName = Info.DeviceDesc + " (" + ATty + ")";
  return Info;
}

}  // namespace

void EnumUsbDevices(const TUSBDevProc& AProc, const std::string& ASysRoot) {
  if (!AProc)
    return;
  const fs::path ClassDir = fs::path(ASysRoot) / "class" / "tty";
  std::error_code Ec;
  std::vector<std::string> Ttys;
  // An unreadable class directory leaves Ttys empty and AProc is never called; an error midway
  // keeps the names gathered so far.
  for (fs::directory_iterator It(ClassDir, Ec), End; !Ec && It != End; It.increment(Ec))
    Ttys.push_back(It->path().filename().string());
  // The sort is by text, not number, so ttyACM10 comes before ttyACM2.
  std::sort(Ttys.begin(), Ttys.end());
  for (const auto& Tty : Ttys) {
    fs::path UsbDir;
    if (FindUsbDevice(ClassDir / Tty, ASysRoot, UsbDir))
      AProc(ReadUsbDevInfo(Tty, UsbDir));
  }
}

void EnumComPorts(std::vector<std::string>& AList, const std::string& APidVid,
                  const std::string& ASysRoot, const std::string& AReadersDir) {
  AList.clear();
  // USB ports are collected first; the virtual readers below are appended after them.
  EnumUsbDevices(
      [&](const TUSBDevInfo& AInfo) {
        if (HardwareIdMatches(AInfo.HardwareID, APidVid))
          AList.push_back(AInfo.Port);
      },
      ASysRoot);
  for (const auto& Reader : ListVirtualReaders(AReadersDir)) {
    if (!HardwareIdMatches(Reader.HardwareID, APidVid))
      continue;
    // An entry with no Port falls back to the bracketed text of its friendly name.
    AList.push_back(Reader.Port.empty() ? PortFromFriendlyName(Reader.FriendlyName) : Reader.Port);
  }
}

}  // namespace kiren
