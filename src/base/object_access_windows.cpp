#include <windows.h>
// (windows.h first: the security headers build on it)
#include <aclapi.h>

#include <vector>

#include "base/object_access.h"

namespace kiren {

namespace {

// Rights that let their holder put, change or remove files, or change who may.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The user the process runs as.
std::vector<BYTE> ProcessUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return ok ? user : std::vector<BYTE>();
}

// The user, the system and the administrators: who may write anything of the user's anyway.
bool IsTrusted(PSID ASid, PSID AUser) {
  return ::EqualSid(ASid, AUser) || ::IsWellKnownSid(ASid, WinLocalSystemSid) ||
         ::IsWellKnownSid(ASid, WinBuiltinAdministratorsSid);
}

}  // namespace

TForeignAccess ForeignAccess(void* AHandle) {
  const std::vector<BYTE> userInfo = ProcessUser();
  if (userInfo.empty())
    return TForeignAccess::Unknown;
  const PSID user = reinterpret_cast<const TOKEN_USER*>(userInfo.data())->User.Sid;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(static_cast<HANDLE>(AHandle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return TForeignAccess::Unknown;
  TForeignAccess access = TForeignAccess::None;
  if (owner == nullptr || !IsTrusted(owner, user)) {
    access = TForeignAccess::OtherOwner;
  } else if (dacl == nullptr) {
    access = TForeignAccess::OthersMayWrite;  // no list: everyone may do everything
  } else {
    for (DWORD i = 0; i < dacl->AceCount && access == TForeignAccess::None; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace))
        continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      // Entries only handed down to what is made inside do not apply to the object itself.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
        continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if ((allowed->Mask & kWriteRights) != 0 &&
          !IsTrusted(reinterpret_cast<PSID>(&allowed->SidStart), user))
        access = TForeignAccess::OthersMayWrite;
    }
  }
  ::LocalFree(sd);
  return access;
}

}  // namespace kiren
