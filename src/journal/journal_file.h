// The journal's SQLite file on disk: made before SQLite opens it, so that it is private to its
// owner from the first moment, and checked so that a file that cannot be written is reported
// as such rather than as SQLite's own error. The system's calls differ; the outcomes do not.
#pragma once

#include <string>

namespace kiren {

enum class TJournalFileState {
  Ready,           // the file exists (or was just made) and may be written
  FolderFailed,    // its folder was missing and could not be made
  CannotCheck,     // the file's state could not be read
  DirNotWritable,  // the file is missing and its folder may not be written
  CannotCreate,    // the file is missing and could not be made
  NotRegular,      // something other than a regular file stands in its place
  ReadOnly,        // the file or its folder may not be written
};

struct TJournalFileCheck {
  TJournalFileState State = TJournalFileState::Ready;
  std::string Folder;  // the file's folder ("." for the current one)
  std::string Detail;  // the system's reason, where there is one
};

// Makes the missing folder of APath (the owner's alone) and the missing file APath (readable
// by its owner only, never through a link planted in its place), and checks that an existing
// one is a regular file that may be written, as may its folder (SQLite's WAL mode writes
// beside it).
TJournalFileCheck PrepareJournalFile(const std::string& APath);

// A journal made readable to others (copied, restored) is made private again, with its side
// files (-wal, -shm).
void NarrowJournalFileModes(const std::string& APath);

}  // namespace kiren
