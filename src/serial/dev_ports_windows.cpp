// The serial ports the registry's device map names, and (not told on Windows) their holders.
#include <windows.h>

#include "base/wide_text.h"
#include "serial/dev_ports.h"

namespace kiren {

namespace {

bool IsSpaceOrControl(char AChar) {
  return static_cast<unsigned char>(AChar) <= ' ';
}

std::string Trimmed(std::string AText) {
  while (!AText.empty() && IsSpaceOrControl(AText.back()))
    AText.pop_back();
  std::size_t From = 0;
  while (From < AText.size() && IsSpaceOrControl(AText[From]))
    ++From;
  return AText.substr(From);
}

}  // namespace

// The values under HARDWARE\DEVICEMAP\SERIALCOMM name one port each in their data. Any
// failure but the end of the values gives false and no ports. ADevRoot is not used here.
bool ListDevPorts(std::string& APorts, const std::string&) {
  APorts.clear();
  HKEY Key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &Key) !=
      ERROR_SUCCESS)
    return false;
  TPortArray Ports;
  bool Ok = true;
  for (DWORD Index = 0;; ++Index) {
    wchar_t Name[256];
    DWORD NameLen = 256;
    wchar_t Data[128];  // 256 bytes
    DWORD DataSize = sizeof Data;
    DWORD Type = 0;
    const LONG R = RegEnumValueW(Key, Index, Name, &NameLen, nullptr, &Type,
                                 reinterpret_cast<BYTE*>(Data), &DataSize);
    if (R == ERROR_NO_MORE_ITEMS)
      break;
    if (R != ERROR_SUCCESS) {
      Ok = false;
      break;
    }
    Ports.push_back({Trimmed(WideToUtf8(std::wstring_view(Data, DataSize / sizeof(wchar_t)))), 0});
  }
  RegCloseKey(Key);
  if (!Ok)
    return false;
  SortPorts(Ports);
  for (const auto& P : Ports)
    APorts += P.name + "\r\n";
  return true;
}

// Windows tells which program holds a port only through a walk of every process's handles,
// which needs rights an operator does not have: nobody is named.
std::vector<TPortHolder> PortHolders(const std::string&, const std::string&) {
  return {};
}

}  // namespace kiren
