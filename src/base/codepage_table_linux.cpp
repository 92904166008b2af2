/*
 * Builds the byte-to-character table of Windows-1251 with iconv, converting each byte alone into
 * UTF-32LE. When that conversion cannot be opened, a built-in fallback covers ASCII and the
 * Cyrillic letters.
 */
#include <iconv.h>

#include <cstddef>

#include "base/codepage.h"
#include "base/codepage_table.h"

namespace kiren {

namespace {

char32_t Convert(iconv_t cd, int b) {
  char in = static_cast<char>(b);
  unsigned char out[4] = {};
  char* pin = &in;
  char* pout = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1, outLeft = sizeof out;
  // Resets the converter's state, so the bytes before cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<std::size_t>(-1))
    return kUndefinedChar;
  return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

// Without iconv's CP1251 module at least ASCII and the Cyrillic alphabet stay intact.
char32_t Fallback(int b) {
  if (b < 0x80)
    return char32_t(b);
  // 0xC0 to 0xFF map in order onto U+0410 to U+044F; for example, 0xC1 gives U+0411.
  if (b >= 0xC0)
    return char32_t(0x410 + (b - 0xC0));
  if (b == 0xA8)
    return 0x401;
  if (b == 0xB8)
    return 0x451;
  return kUndefinedChar;
}

}  // namespace

std::array<char32_t, 256> Cp1251ToUnicodeTable() {
  std::array<char32_t, 256> table{};
  iconv_t cd = iconv_open("UTF-32LE", "CP1251");
  for (int b = 0; b < 256; ++b)
    table[b] = (cd == reinterpret_cast<iconv_t>(-1)) ? Fallback(b) : Convert(cd, b);
  if (cd != reinterpret_cast<iconv_t>(-1))
    iconv_close(cd);
  return table;
}

}  // namespace kiren
