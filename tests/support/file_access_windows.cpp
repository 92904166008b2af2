#include <windows.h>
// (windows.h first: the security headers build on it)
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/object_access.h"
#include "base/wide_text.h"
#include "file_access.h"
#include "file_access_windows.h"

namespace kiren::test {

bool SetAccess(const std::string& APath, const std::wstring& ASddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ASddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  // No list at all (Wine's parser makes an empty one of it).
  if (ASddl.find(L"NO_ACCESS_CONTROL") != std::wstring::npos)
    dacl = nullptr;
  std::wstring path = Utf8ToWide(APath);
  const DWORD result = ::SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(sd);
  return result == ERROR_SUCCESS;
}

std::wstring UserSid() {
  const std::vector<unsigned char> user = ProcessUser();
  wchar_t* sid = nullptr;
  if (user.empty() ||
      !::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid))
    return {};
  std::wstring text = sid;
  ::LocalFree(sid);
  return text;
}

// Wine keeps no access list of its own for a file: it turns the list into the Unix mode and
// back, and a list without an entry for everyone leaves others' read bits set there. The entry
// that denies everyone everything clears them; on Windows it takes nothing from the user, whose
// entry before it has granted all.
bool SetFileMode(const std::string& APath, unsigned AMode) {
  std::wstring sddl = L"D:";
  if ((AMode & 0700) != 0)
    sddl += L"(A;;FA;;;" + UserSid() + L")";
  std::wstring others;
  if ((AMode & 044) != 0)
    others += L"FR";
  if ((AMode & 022) != 0)
    others += L"FW";
  sddl += others.empty() ? L"(D;;FA;;;WD)" : L"(A;;" + others + L";;;WD)";
  return SetAccess(APath, sddl);
}

}  // namespace kiren::test
