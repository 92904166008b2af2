// Windows only: access lists of a test's files and folders, set as another user's tool might.
#pragma once

#include <string>

namespace kiren::test {

// Gives APath the access list in SDDL ("D:(A;;FA;;;SY)..."; no inherited entries;
// "D:NO_ACCESS_CONTROL": none at all); false when the system refuses.
bool SetAccess(const std::string& APath, const std::wstring& ASddl);

// The user the process runs as, as SDDL names a SID ("S-1-5-21-...").
std::wstring UserSid();

}  // namespace kiren::test
