#include <windows.h>

#include "base/host_name.h"
#include "base/wide_text.h"

namespace kiren {

// The computer's NetBIOS-independent DNS host name, as gethostname gives it on other systems.
std::optional<std::string> HostName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
    size = sizeof name / sizeof name[0];
    if (!::GetComputerNameW(name, &size) || size == 0)
      return std::nullopt;
  }
  return WideToUtf8(std::wstring(name, size));
}

}  // namespace kiren
