// The system's side of the log files: files made and opened relative to a folder that was
// opened and checked once (OpenPrivateDir), never through a link planted in a file's place.
// Descriptors are the C runtime's, so the logger writes with write() on every system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kiren::logfiles {

// What tells one file from every other one on the computer.
struct TFileId {
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
};

// Makes the folder AName in the folder ADirFd for the owner alone. True also when the name is
// taken already (the caller opens and checks it); errno says why not.
bool MakeFolderIn(int ADirFd, const std::string& AName);

// Creates the new file AName in ADirFd for the owner alone, open for appending. -1 with errno,
// EEXIST when the name is taken (by a file, a folder or a link, which is not followed).
int CreateNewFileIn(int ADirFd, const std::string& AName);

// Opens the file AName that already exists in ADirFd for appending, when it is a regular file
// (not a link) of the calling user that no one else may write. APath names it in AWhy, which
// says why not (Russian, for the operator); -1 then.
int OpenOwnFileIn(int ADirFd, const std::string& AName, const std::string& APath,
                  std::string& AWhy);

// Opens AName in ADirFd for appending when it is still the file AId; -1 otherwise.
int ReopenFileIn(int ADirFd, const std::string& AName, const TFileId& AId);

// The identity and size of the open file AFd. False with errno.
bool FileIdAndSize(int AFd, TFileId& AId, std::int64_t& ASize);

// A regular file in a folder (links and folders are left out), with its last write.
struct TFolderFile {
  std::string Name;
  std::chrono::system_clock::time_point Written;
};

// The regular files in the folder ADirFd.
std::vector<TFolderFile> RegularFilesIn(int ADirFd);

// Deletes AName in ADirFd when it is a regular file; a link in its place is neither followed
// nor deleted. False with the system's reason in AError.
bool DeleteRegularFileIn(int ADirFd, const std::string& AName, std::string& AError);

// True when something (a link included, not followed) has the path APath.
bool PathExists(const std::string& APath);

// True when nothing has the path APath (not when it cannot be looked at).
bool PathMissing(const std::string& APath);

}  // namespace kiren::logfiles
