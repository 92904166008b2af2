#include <windows.h>

#include "base/codepage.h"
#include "base/codepage_table.h"

namespace kiren {

namespace {

constexpr UINT kCp1251 = 1251;

}  // namespace

std::array<char32_t, 256> Cp1251ToUnicodeTable() {
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out = 0;
    const int n = ::MultiByteToWideChar(kCp1251, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
    // The system passes the byte without a character (0x98) through as the control U+0098;
    // it stands for no character of the code page.
    const bool control = b >= 0x80 && out >= 0x80 && out <= 0x9F;
    table[b] = n == 1 && !control ? char32_t(out) : kUndefinedChar;
  }
  return table;
}

}  // namespace kiren
