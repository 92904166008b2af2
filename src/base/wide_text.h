// Texts at the boundary of the Win32 API: UTF-8 in the program, UTF-16 in the W functions.
// Only the Windows build has these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiren {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view AText);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. A NUL-terminated text converts up to
// its NUL.
std::string WideToUtf8(std::wstring_view AText);

// The text of a buffer the system filled (a registry value, a device property): up to its
// first NUL, at most ALength characters.
std::string WideToUtf8UpToNul(const wchar_t* AText, std::size_t ALength);

// The system's text for a Win32 error code (FormatMessageW) without the line break and blanks
// it ends with; empty when the system has no text for it.
std::string WinSystemMessage(unsigned long AError);

// The system's text for a Win32 error code as the program shows it, like an errno text: without
// the trailing line break and full stop; "ошибка N" when the system has no text for it.
std::string WinErrorText(unsigned long AError);

// The errno value closest to a Win32 error code (EEXIST for a taken name, ENOENT, EACCES, ...),
// for callers that report errno as on other systems.
int ErrnoOf(unsigned long AError);

}  // namespace kiren
