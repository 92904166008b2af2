// The system's own table of Windows-1251, which EncodeText and DecodeText are built on.
#pragma once

#include <array>

namespace kiren {

// The character of each byte of Windows-1251; kUndefinedChar (codepage.h) for a byte without
// one (0x98).
std::array<char32_t, 256> Cp1251ToUnicodeTable();

}  // namespace kiren
