// lm.h needs the types windows.h defines, so windows.h comes first.
// clang-format off
#include <windows.h>
#include <lm.h>
// clang-format on

#include "base/wide_text.h"
#include "ui/is_kiren.h"

namespace kiren {

namespace {

using TNetWkstaGetInfo = NET_API_STATUS(WINAPI*)(LMSTR, DWORD, LPBYTE*);
using TNetApiBufferFree = NET_API_STATUS(WINAPI*)(LPVOID);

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
      workgroup = WideToUtf8(info->wki100_langroup);
  }
  if (buffer != nullptr && bufferFree != nullptr)
    bufferFree(buffer);
  FreeLibrary(netapi);
  return workgroup;
}

}  // namespace kiren
