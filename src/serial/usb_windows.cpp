// Port discovery on Windows: the present devices of the Ports setup class, each with its
// hardware ID, friendly name and description from SetupDi and its port from the device key.
#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>

#include <vector>

#include "base/wide_text.h"
#include "serial/usb.h"

namespace kiren {

namespace {

// The setup class of serial and parallel ports, {4D36E978-E325-11CE-BFC1-08002BE10318}.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// One property as text up to its first NUL (so the first string of a list); empty when it
// cannot be read. ABuffer grows to what the property needs and serves the next one too.
std::string DeviceProperty(HDEVINFO AList, SP_DEVINFO_DATA& AInfo, DWORD AProperty,
                           std::vector<BYTE>& ABuffer) {
  for (;;) {
    DWORD Needed = 0;
    if (SetupDiGetDeviceRegistryPropertyW(AList, &AInfo, AProperty, nullptr, ABuffer.data(),
                                          static_cast<DWORD>(ABuffer.size()), &Needed))
      return WideToUtf8UpToNul(reinterpret_cast<const wchar_t*>(ABuffer.data()),
                               ABuffer.size() / sizeof(wchar_t));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || Needed <= ABuffer.size())
      return {};
    ABuffer.resize(Needed);
  }
}

// A string value (plain or expandable, taken without expansion); empty otherwise.
std::string StringValue(HKEY AKey, const wchar_t* AName) {
  DWORD Type = 0;
  DWORD Size = 0;
  if (RegQueryValueExW(AKey, AName, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS || Size == 0)
    return {};
  std::vector<BYTE> Data(Size + sizeof(wchar_t), 0);
  if (RegQueryValueExW(AKey, AName, nullptr, &Type, Data.data(), &Size) != ERROR_SUCCESS)
    return {};
  if (Type != REG_SZ && Type != REG_EXPAND_SZ)
    return {};
  return WideToUtf8UpToNul(reinterpret_cast<const wchar_t*>(Data.data()), Size / sizeof(wchar_t));
}

TUSBDevInfo ReadUsbDevInfo(HDEVINFO AList, SP_DEVINFO_DATA& AInfo, std::vector<BYTE>& ABuffer) {
  TUSBDevInfo Info;
  Info.HardwareID = DeviceProperty(AList, AInfo, SPDRP_HARDWAREID, ABuffer);
  Info.FriendlyName = DeviceProperty(AList, AInfo, SPDRP_FRIENDLYNAME, ABuffer);
  Info.DeviceDesc = DeviceProperty(AList, AInfo, SPDRP_DEVICEDESC, ABuffer);
  const HKEY Key =
      SetupDiOpenDevRegKey(AList, &AInfo, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (Key != INVALID_HANDLE_VALUE) {
    Info.Port = StringValue(Key, L"PortName");
    RegCloseKey(Key);
  }
  if (Info.Port.empty())
    Info.Port = PortFromFriendlyName(Info.FriendlyName);
  return Info;
}

}  // namespace

void EnumUsbDevices(const TUSBDevProc& AProc, const std::string&) {
  if (!AProc)
    return;
  const HDEVINFO List = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (List == INVALID_HANDLE_VALUE)
    return;
  std::vector<BYTE> Buffer(256);
  SP_DEVINFO_DATA Info{};
  Info.cbSize = sizeof Info;
  try {
    for (DWORD Index = 0; SetupDiEnumDeviceInfo(List, Index, &Info); ++Index)
      AProc(ReadUsbDevInfo(List, Info, Buffer));
  } catch (...) {
    SetupDiDestroyDeviceInfoList(List);
    throw;
  }
  SetupDiDestroyDeviceInfoList(List);
}

// Virtual readers do not exist on Windows (see virtual_readers_windows.cpp): the devices are
// all there is.
void EnumComPorts(std::vector<std::string>& AList, const std::string& APidVid, const std::string&,
                  const std::string&) {
  AList.clear();
  EnumUsbDevices([&](const TUSBDevInfo& AInfo) {
    if (HardwareIdMatches(AInfo.HardwareID, APidVid))
      AList.push_back(AInfo.Port);
  });
}

}  // namespace kiren
