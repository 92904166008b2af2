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

// Rights that let their holder read the contents, or give himself the right to (a new access
// list or owner).
constexpr ACCESS_MASK kReadRights =
    FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

// The user, the system and the administrators: who may do anything with the user's files
// anyway (an administrator's elevated programs make the Administrators group the owner).
bool IsTrusted(PSID ASid, PSID AUser) {
  return ::EqualSid(ASid, AUser) || ::IsWellKnownSid(ASid, WinLocalSystemSid) ||
         ::IsWellKnownSid(ASid, WinBuiltinAdministratorsSid);
}

// An entry for OWNER RIGHTS applies to the owner, one for CREATOR OWNER to no one (it is a
// pattern for what is made inside): neither gives anything to someone the owner check has not
// already passed.
bool StandsForOwner(PSID ASid) {
  return ::IsWellKnownSid(ASid, WinCreatorOwnerRightsSid) ||
         ::IsWellKnownSid(ASid, WinCreatorOwnerSid);
}

// What the entries of ADacl give to others than the trusted ones: the rights of AGuarded
// that someone else holds. Entries that deny are passed over: the judgement can only be
// stricter for it.
TForeignAccess ForeignEntries(const ACL& ADacl, PSID AUser, TGuarded AGuarded) {
  ACCESS_MASK given = 0;
  for (DWORD i = 0; i < ADacl.AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<ACL*>(&ADacl), i, &ace))
      continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Entries only handed down to what is made inside do not apply to the object itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
      continue;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // The two have the same layout: the mask, then the SID.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
        if (!IsTrusted(sid, AUser) && !StandsForOwner(sid))
          given |= allowed->Mask;
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Not seen on files; whom they name is not looked into, so they count as someone
        // else's.
        given |= static_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace)->Mask;
        break;
      default:
        break;
    }
  }
  if (AGuarded == TGuarded::ReadingAndWriting && (given & kReadRights) != 0)
    return TForeignAccess::OthersMayRead;
  if ((given & kWriteRights) != 0)
    return TForeignAccess::OthersMayWrite;
  return TForeignAccess::None;
}

}  // namespace

std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return ok ? user : std::vector<unsigned char>();
}

TForeignAccess ForeignAccessIn(void* ASecurityDescriptor, TGuarded AGuarded) {
  const std::vector<unsigned char> userInfo = ProcessUser();
  if (userInfo.empty() || ASecurityDescriptor == nullptr)
    return TForeignAccess::Unknown;
  const PSID user = reinterpret_cast<const TOKEN_USER*>(userInfo.data())->User.Sid;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(ASecurityDescriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(ASecurityDescriptor, &present, &dacl, &defaulted))
    return TForeignAccess::Unknown;
  if (owner == nullptr || !IsTrusted(owner, user))
    return TForeignAccess::OtherOwner;
  // No list: everyone may do everything.
  if (!present || dacl == nullptr)
    return AGuarded == TGuarded::ReadingAndWriting ? TForeignAccess::OthersMayRead
                                                   : TForeignAccess::OthersMayWrite;
  return ForeignEntries(*dacl, user, AGuarded);
}

TForeignAccess ForeignAccess(void* AHandle, TGuarded AGuarded) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(static_cast<HANDLE>(AHandle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return TForeignAccess::Unknown;
  const TForeignAccess access = ForeignAccessIn(sd, AGuarded);
  ::LocalFree(sd);
  return access;
}

}  // namespace kiren
