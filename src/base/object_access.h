// Windows only: who besides the user may change a file or folder, read from its owner and
// access list. What mode bits and the owner's uid tell on other systems.
#pragma once

namespace kiren {

enum class TForeignAccess {
  None,            // the user's own; no one else but the system and administrators may write
  OtherOwner,      // another user owns it (and may give himself any access)
  OthersMayWrite,  // the access list lets others add, change or remove (or has no list)
  Unknown,         // the system would not tell
};

// The access to the open file or folder AHandle (a HANDLE opened with READ_CONTROL).
TForeignAccess ForeignAccess(void* AHandle);

}  // namespace kiren
