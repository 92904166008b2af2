#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/process_guard.h"

namespace kiren {

namespace {

// Flags of WerSetFlags (werapi.h): no heap in a fault report, and no report dialog.
constexpr DWORD kWerNoHeap = 0x1;
constexpr DWORD kWerNoUi = 0x20;

using TWerSetFlags = HRESULT(WINAPI*)(DWORD);

// Windows Error Reporting may write a dump of a crashed process, with its heap, for the user
// to send. Without the heap the dump holds no key. kernel32 exports WerSetFlags from Windows
// Vista on; where it is missing there is no error reporting to restrict.
bool RestrictErrorReports() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto proc = kernel ? ::GetProcAddress(kernel, "WerSetFlags") : nullptr;
  if (proc == nullptr)
    return true;
  TWerSetFlags setFlags;
  static_assert(sizeof setFlags == sizeof proc);
  std::memcpy(&setFlags, &proc, sizeof setFlags);
  return SUCCEEDED(setFlags(kWerNoHeap | kWerNoUi));
}

}  // namespace

bool GuardProcessMemory() {
  const char* allow = std::getenv(kAllowCoreDumpsVariable);
  if (allow != nullptr && std::strcmp(allow, "1") == 0)
    return false;
  // A fault ends the process without the system's fault dialog, which would keep it, keys and
  // all, alive for a debugger to attach. Threads started later share the process-wide mode.
  const UINT mode = ::GetErrorMode();
  ::SetErrorMode(mode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const bool noDialog = (::GetErrorMode() & SEM_NOGPFAULTERRORBOX) != 0;
  return RestrictErrorReports() && noDialog;
}

}  // namespace kiren
