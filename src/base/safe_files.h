// Reading and replacing a file that another user must not redirect or read (settings.ini, the
// journal's exports): a link in its place is never followed, and a replacement is private to
// its owner.
#pragma once

#include <string>
#include <string_view>

namespace kiren {

enum class TFileRead {
  Read,     // the whole file is in AText
  Missing,  // there is no such file
  Refused,  // a link, not a regular file, or it cannot be read: AWhy says why
};

// Reads the regular file APath whole, without following a link in its place. AWhy is Russian,
// for the operator, and names the file.
TFileRead ReadFileNoFollow(const std::string& APath, std::string& AText, std::string& AWhy);

// True when APath itself is a symbolic link (whatever it points to).
bool IsSymbolicLink(const std::string& APath);

// A new file beside APath ("<APath>.XXXXXX", created with O_EXCL, so nothing planted there is
// followed, and mode 0600) holding AContent: the replacement of APath to be edited and then
// put in place with ReplaceWith. Its path, or empty with the system's reason in AError.
std::string CreateFileBeside(const std::string& APath, std::string_view AContent,
                             std::string& AError);

// Puts the file ATemp in APath's place in one rename, after making it 0600 and flushing it to
// disk: a reader sees the old file or the new one, never a part. A link in APath's place is
// replaced itself, never written through; its target stays untouched. False with the system's
// reason in AError; ATemp is then removed and APath is as it was.
bool ReplaceWith(const std::string& ATemp, const std::string& APath, std::string& AError);

// Writes AContent as the file APath, the owner's alone: CreateFileBeside, then ReplaceWith.
bool WritePrivateFile(const std::string& APath, std::string_view AContent, std::string& AError);

}  // namespace kiren
