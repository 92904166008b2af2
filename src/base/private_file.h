// Files the program writes for the user alone (exports that hold the journal's rows).
#pragma once

#include <string>
#include <string_view>

namespace kiren {

// Writes AContent as the file APath, readable and writable by its owner only (0600): into a new
// file beside APath (created with O_EXCL, so nothing planted there is followed), flushed to
// disk, then renamed over APath in one step. Whatever APath was (a file, a link planted by
// someone else) is replaced, never written through; a link's target stays untouched. On failure
// false with the system's reason in AError; APath is then as it was.
bool WritePrivateFile(const std::string& APath, std::string_view AContent, std::string& AError);

}  // namespace kiren
