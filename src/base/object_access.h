// Windows only: who besides the user may read or change a file or folder, read from its owner
// and access list. What mode bits and the owner's uid tell on other systems.
#pragma once

#include <vector>

namespace kiren {

enum class TForeignAccess {
  None,            // the user's own; no one else but the system and administrators has the access
  OtherOwner,      // another user owns it (and may give himself any access)
  OthersMayWrite,  // the access list lets others add, change or remove (or has no list)
  OthersMayRead,   // the access list lets others read it or give themselves the right to
  Unknown,         // the system would not tell
};

// What no one but the user, the system and the administrators may do.
enum class TGuarded {
  Writing,            // change, add, remove, or change who may
  ReadingAndWriting,  // that, and read the contents (a file holding secrets)
};

// The TOKEN_USER of the user the process runs as (the user's SID in it); empty when the system
// would not tell.
std::vector<unsigned char> ProcessUser();

// The access to the open file or folder AHandle (a HANDLE opened with READ_CONTROL).
TForeignAccess ForeignAccess(void* AHandle, TGuarded AGuarded = TGuarded::Writing);

// The same judgement on a security descriptor (a PSECURITY_DESCRIPTOR with the owner and the
// access list, as GetSecurityInfo gives it).
TForeignAccess ForeignAccessIn(void* ASecurityDescriptor, TGuarded AGuarded);

}  // namespace kiren
