/*
 * Creates and deletes Ports-class device entries through the SetupDi API. Registration builds a
 * device info list for the class and creates one element with a generated ID under "PORTS". It
 * sets the element's multi-string hardware ID, optional friendly name and description, registers
 * it, and optionally writes a PortName value in its device key. Each step runs only if the one
 * before succeeded, and the first failing step's name is kept so the list can be destroyed before
 * Fail throws. Removal enumerates the class's devices and removes those whose description matches
 * exactly.
 */
#include "ports_class_windows.h"

#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>

#include <stdexcept>

namespace kiren::test {

namespace {

const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The size passed is in bytes and counts the terminators. A multi-string needs a second
// terminator: "COM" is 4 characters (8 bytes) plain, or 5 (10 bytes) as a multi-string.
bool SetTextProperty(HDEVINFO AList, SP_DEVINFO_DATA& AInfo, DWORD AProperty,
                     const std::wstring& AText, bool AMulti) {
  std::wstring data = AText;
  data.push_back(L'\0');
  if (AMulti)
    data.push_back(L'\0');
  return SetupDiSetDeviceRegistryPropertyW(AList, &AInfo, AProperty,
                                           reinterpret_cast<const BYTE*>(data.c_str()),
                                           static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

// The message names the step and carries GetLastError's code at the time of the throw.
[[noreturn]] void Fail(const char* AStep) {
  throw std::runtime_error(std::string(AStep) + " failed (error " + std::to_string(GetLastError()) +
                           ")");
}

}  // namespace

void RegisterPortsClassDevice(const std::wstring& AHardwareID, const std::wstring& AFriendlyName,
                              const std::wstring& APortName, const std::wstring& ADescription) {
  const HDEVINFO list = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
  if (list == INVALID_HANDLE_VALUE)
    Fail("SetupDiCreateDeviceInfoList");
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  // Holds the first failing step. Later steps are skipped, and cleanup below still runs.
  const char* failed = nullptr;
  if (!SetupDiCreateDeviceInfoW(list, L"PORTS", &kPortsClass, ADescription.c_str(), nullptr,
                                DICD_GENERATE_ID, &info))
    failed = "SetupDiCreateDeviceInfoW";
  else if (!SetTextProperty(list, info, SPDRP_HARDWAREID, AHardwareID, true) ||
           (!AFriendlyName.empty() &&
            !SetTextProperty(list, info, SPDRP_FRIENDLYNAME, AFriendlyName, false)) ||
           !SetTextProperty(list, info, SPDRP_DEVICEDESC, ADescription, false))
    failed = "SetupDiSetDeviceRegistryPropertyW";
  else if (!SetupDiRegisterDeviceInfo(list, &info, 0, nullptr, nullptr, nullptr))
    failed = "SetupDiRegisterDeviceInfo";
  else if (!APortName.empty()) {
    // DIREG_DEV opens the device's hardware key, where PortName is written.
    const HKEY key =
        SetupDiCreateDevRegKeyW(list, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
      failed = "SetupDiCreateDevRegKeyW";
    } else {
      // The byte count includes the terminating null.
      if (RegSetValueExW(
              key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(APortName.c_str()),
              static_cast<DWORD>((APortName.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        failed = "RegSetValueExW";
      RegCloseKey(key);
    }
  }
  // Destroyed on every path before any throw, so the list handle does not outlive the call.
  SetupDiDestroyDeviceInfoList(list);
  if (failed != nullptr)
    Fail(failed);
}

void RemovePortsClassDevices(const std::wstring& ADescription) {
  // The flags are 0, so no DIGCF_PRESENT: devices that are not present are listed too.
  const HDEVINFO list = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, 0);
  if (list == INVALID_HANDLE_VALUE)
    return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &info); ++i) {
    wchar_t desc[128] = {};
    // Passing two bytes less than the buffer keeps its last character zero, so desc stays
    // terminated. A longer description makes the call fail, and that device is left alone.
    if (SetupDiGetDeviceRegistryPropertyW(list, &info, SPDRP_DEVICEDESC, nullptr,
                                          reinterpret_cast<BYTE*>(desc), sizeof desc - 2,
                                          nullptr) &&
        ADescription == desc)
      SetupDiRemoveDevice(list, &info);
  }
  SetupDiDestroyDeviceInfoList(list);
}

}  // namespace kiren::test
