#include <windows.h>
// (windows.h first: the security headers build on it)
#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// What other processes of the user may still do to this one: wait for it, ask its name and
// exit code, and end it; not read or write its memory, attach a debugger or start threads in it.
constexpr DWORD kOthersMayDo = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;

// Replaces the process's access list (which gives the user every right) with one that lets the
// user's other processes do no more than kOthersMayDo. The process's own handle
// (GetCurrentProcess) keeps every right. The owner may still change the list back, so this
// stops reading and debugging by ordinary programs of the user, not by one set on it.
bool RestrictProcessAccess() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> userInfo(size);
  const bool haveUser =
      size > 0 && ::GetTokenInformation(token, TokenUser, userInfo.data(), size, &size);
  ::CloseHandle(token);
  if (!haveUser)
    return false;
  const PSID user = reinterpret_cast<const TOKEN_USER*>(userInfo.data())->User.Sid;
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
  std::vector<BYTE> aclBuffer(aclSize);
  const auto acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, kOthersMayDo, user))
    return false;
  return ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, acl, nullptr) == ERROR_SUCCESS;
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
  const bool noReports = RestrictErrorReports();
  return RestrictProcessAccess() && noReports && noDialog;
}

}  // namespace kiren
