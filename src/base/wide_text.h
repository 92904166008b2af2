// Texts at the boundary of the Win32 API: UTF-8 in the program, UTF-16 in the W functions.
// Only the Windows build has these.
#pragma once

#include <string>

namespace kiren {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& AText);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring& AText);

// The system's text for a Win32 error code (FormatMessageW), without the trailing line break.
std::string WinErrorText(unsigned long AError);

// The errno value closest to a Win32 error code (EEXIST for a taken name, ENOENT, EACCES, ...),
// for callers that report errno as on other systems.
int ErrnoOf(unsigned long AError);

}  // namespace kiren
