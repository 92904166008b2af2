// lm.h needs the types windows.h defines, so windows.h comes first.
// clang-format off
#include <windows.h>
#include <lm.h>
// clang-format on

#include "ui/is_kiren.h"

namespace kiren {

namespace {

using TNetWkstaGetInfo = NET_API_STATUS(WINAPI*)(LMSTR, DWORD, LPBYTE*);
using TNetApiBufferFree = NET_API_STATUS(WINAPI*)(LPVOID);

std::string Utf8(const wchar_t* AText) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, AText, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1)
    return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace

// The workstation service's LAN group (level 100 of NetWkstaGetInfo: the domain or workgroup
// the computer belongs to). netapi32.dll is loaded when asked for, so that the program starts
// also where it is missing; then, as on any failure, there is no workgroup and the gate stays
// closed.
std::string StationWorkgroup(const std::string&) {
  HMODULE netapi = LoadLibraryW(L"netapi32.dll");
  if (netapi == nullptr)
    return {};
  // GetProcAddress hands out every function as FARPROC; the cast gives back its real type.
  const auto getInfo = reinterpret_cast<TNetWkstaGetInfo>(
      reinterpret_cast<void*>(GetProcAddress(netapi, "NetWkstaGetInfo")));
  const auto bufferFree = reinterpret_cast<TNetApiBufferFree>(
      reinterpret_cast<void*>(GetProcAddress(netapi, "NetApiBufferFree")));
  std::string workgroup;
  LPBYTE buffer = nullptr;
  if (getInfo != nullptr && bufferFree != nullptr &&
      getInfo(nullptr, 100, &buffer) == NERR_Success && buffer != nullptr) {
    const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
    if (info->wki100_langroup != nullptr)
      workgroup = Utf8(info->wki100_langroup);
  }
  if (buffer != nullptr && bufferFree != nullptr)
    bufferFree(buffer);
  FreeLibrary(netapi);
  return workgroup;
}

}  // namespace kiren
