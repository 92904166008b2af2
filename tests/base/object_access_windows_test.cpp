// Who besides the user may read or change an object, judged from its owner and access list:
// descriptors made from SDDL, with owners and lists a file may really have. (Wine keeps a
// file's access as its Unix mode, so lists such as "none at all" or an administrators' owner
// are seen only here; kiren-cli's keys file tests try real files.)
#include <windows.h>
// (windows.h first: the security headers build on it)
#include <sddl.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/object_access.h"
#include "support/file_access_windows.h"

namespace kiren {

// The judgement by name in a failure's message.
static void PrintTo(TForeignAccess AAccess, std::ostream* AOut) {
  static const char* const kNames[] = {"None", "OtherOwner", "OthersMayWrite", "OthersMayRead",
                                       "Unknown"};
  *AOut << kNames[static_cast<int>(AAccess)];
}

namespace {

// The judgement on the descriptor ASddl, in which "{U}" stands for the user's SID.
TForeignAccess Judged(std::wstring ASddl, TGuarded AGuarded) {
  const std::wstring user = test::UserSid();
  for (std::size_t at = ASddl.find(L"{U}"); at != std::wstring::npos; at = ASddl.find(L"{U}"))
    ASddl.replace(at, 3, user);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ASddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
    ADD_FAILURE() << "SDDL not taken: " << ::GetLastError();
    return TForeignAccess::Unknown;
  }
  // Wine's parser makes an empty list of NO_ACCESS_CONTROL; the descriptor is made by hand.
  SECURITY_DESCRIPTOR noList{};
  void* judged = sd;
  if (ASddl.find(L"NO_ACCESS_CONTROL") != std::wstring::npos) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    EXPECT_TRUE(::InitializeSecurityDescriptor(&noList, SECURITY_DESCRIPTOR_REVISION) &&
                ::GetSecurityDescriptorOwner(sd, &owner, &defaulted) &&
                ::SetSecurityDescriptorOwner(&noList, owner, FALSE) &&
                ::SetSecurityDescriptorDacl(&noList, TRUE, nullptr, FALSE));
    judged = &noList;
  }
  const TForeignAccess access = ForeignAccessIn(judged, AGuarded);
  ::LocalFree(sd);
  return access;
}

TEST(ObjectAccessWindows, OwnerAndEntriesThatLetOthersReadOrWrite) {
  ASSERT_FALSE(test::UserSid().empty());
  using enum TForeignAccess;
  constexpr TGuarded kWrite = TGuarded::Writing;
  constexpr TGuarded kRead = TGuarded::ReadingAndWriting;
  const struct {
    const char* Name;
    const wchar_t* Sddl;
    TGuarded Guarded;
    TForeignAccess Want;
  } cases[] = {
      // Owners: the user, or the administrators (an elevated administrator's files) or the
      // system; anyone else may give himself any access.
      {"the user's, as the profile gives", L"O:{U}D:(A;;FA;;;{U})(A;;FA;;;SY)(A;;FA;;;BA)", kRead,
       None},
      {"owned by the administrators", L"O:BAD:(A;;FA;;;{U})(A;;FA;;;BA)", kRead, None},
      {"owned by the system", L"O:SYD:(A;;FA;;;{U})", kRead, None},
      {"another user's", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;{U})", kRead, OtherOwner},
      {"another user's, only written", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;{U})", kWrite, OtherOwner},
      // No list at all: everyone may do everything; an empty list: no one may.
      {"no list", L"O:{U}D:NO_ACCESS_CONTROL", kRead, OthersMayRead},
      {"no list, only written", L"O:{U}D:NO_ACCESS_CONTROL", kWrite, OthersMayWrite},
      {"empty list", L"O:{U}D:", kRead, None},
      // Reading: the contents, or the right to change who may.
      {"everyone reads", L"O:{U}D:(A;;FA;;;{U})(A;;FR;;;WD)", kRead, OthersMayRead},
      {"users read (generic)", L"O:{U}D:(A;;FA;;;{U})(A;;GR;;;BU)", kRead, OthersMayRead},
      {"signed-in users may do all (generic)", L"O:{U}D:(A;;GA;;;AU)", kRead, OthersMayRead},
      {"another user reads the data only", L"O:{U}D:(A;;0x1;;;S-1-5-21-1-2-3-1001)", kRead,
       OthersMayRead},
      {"everyone may change the list", L"O:{U}D:(A;;WD;;;WD)", kRead, OthersMayRead},
      {"everyone may take ownership", L"O:{U}D:(A;;WO;;;WD)", kRead, OthersMayRead},
      {"everyone writes", L"O:{U}D:(A;;FA;;;{U})(A;;FW;;;WD)", kRead, OthersMayWrite},
      {"everyone reads attributes only", L"O:{U}D:(A;;FA;;;{U})(A;;0x100080;;;WD)", kRead, None},
      // Entries that give others nothing on the object itself.
      {"handed down only", L"O:{U}D:(A;;FA;;;{U})(A;OICIIO;FA;;;WD)", kRead, None},
      {"everyone denied", L"O:{U}D:(A;;FA;;;{U})(D;;FA;;;WD)", kRead, None},
      {"owner rights and creator owner", L"O:{U}D:(A;;FA;;;OW)(A;;GA;;;CO)", kRead, None},
      // Written only: others may read, not change.
      {"everyone reads, only written", L"O:{U}D:(A;;FA;;;{U})(A;;FR;;;WD)", kWrite, None},
      {"everyone adds files", L"O:{U}D:(A;;FA;;;{U})(A;;0x2;;;WD)", kWrite, OthersMayWrite},
      {"users may delete", L"O:{U}D:(A;;FA;;;{U})(A;;SD;;;BU)", kWrite, OthersMayWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Judged(c.Sddl, c.Guarded), c.Want);
  }
}

}  // namespace
}  // namespace kiren
