/*
 * Converts UTF-8 text to the bytes of a chosen code page and back. UTF-8 is copied out as it is,
 * and decoding rebuilds it through code points. UTF-16LE is assembled by hand with surrogate
 * pairs. Windows-1251 uses two tables that are built on first use and shared by every later call.
 */
#include "base/codepage.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/codepage_table.h"
#include "base/utf8.h"

namespace kiren {

namespace {

// Windows-1251 as two tables, filled once from the system's conversion: byte -> code point
// and back.
struct TCp1251Tables {
  std::array<char32_t, 256> toUnicode{};
  // Only bytes with a defined character are entered, so a code point the code page lacks finds
  // nothing here.
  std::unordered_map<char32_t, std::uint8_t> fromUnicode;

  TCp1251Tables() {
    toUnicode = Cp1251ToUnicodeTable();
    for (int b = 0; b < 256; ++b)
      if (toUnicode[b] != kUndefinedChar)
        fromUnicode.emplace(toUnicode[b], std::uint8_t(b));
  }
};

const TCp1251Tables& Cp1251() {
  static const TCp1251Tables tables;
  return tables;
}

}  // namespace

Bytes EncodeText(const std::string& AText, TCodePage ACodePage) {
  Bytes out;
  switch (ACodePage) {
    case TCodePage::Utf8:
      out.assign(AText.begin(), AText.end());
      break;
    case TCodePage::Utf16LE:
      for (char32_t c : Utf8ToU32(AText)) {
        auto put = [&out](char32_t u) {
          out.push_back(std::uint8_t(u & 0xFF));
          out.push_back(std::uint8_t(u >> 8));
        };
        // A code point above U+FFFF becomes a surrogate pair. For example, U+1F600 minus 0x10000
        // is 0xF600, which gives 0xD800+0x3D=0xD83D and 0xDC00+0x200=0xDE00.
        if (c >= 0x10000) {
          c -= 0x10000;
          put(0xD800 + (c >> 10));
          put(0xDC00 + (c & 0x3FF));
        } else {
          put(c);
        }
      }
      break;
    case TCodePage::Cp1251: {
      const auto& map = Cp1251().fromUnicode;
      for (char32_t c : Utf8ToU32(AText)) {
        auto it = map.find(c);
        // A character missing from the code page becomes kCp1251Unmappable, so the output always
        // has one byte per code point.
        out.push_back(it == map.end() ? kCp1251Unmappable : it->second);
      }
      break;
    }
  }
  return out;
}

std::string DecodeText(const std::uint8_t* AData, std::size_t ASize, TCodePage ACodePage) {
  std::string out;
  switch (ACodePage) {
    case TCodePage::Utf8:
      out = U32ToUtf8(Utf8ToU32(std::string(AData, AData + ASize)));
      break;
    case TCodePage::Utf16LE: {
      std::u32string s;
      for (std::size_t i = 0; i + 1 < ASize; i += 2) {
        char32_t u = AData[i] | (AData[i + 1] << 8);
        // A high surrogate joins the next unit only when that unit is a low surrogate; otherwise
        // it is kept alone as its own value.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < ASize) {
          char32_t lo = AData[i + 2] | (AData[i + 3] << 8);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
          }
        }
        s += u;
      }
      // An odd trailing byte becomes a single kUndefinedChar.
      if (ASize % 2)
        s += kUndefinedChar;
      out = U32ToUtf8(s);
      break;
    }
    case TCodePage::Cp1251: {
      const auto& table = Cp1251().toUnicode;
      for (std::size_t i = 0; i < ASize; ++i)
        AppendUtf8(out, table[AData[i]]);
      break;
    }
  }
  return out;
}

std::string DecodeText(const Bytes& AData, TCodePage ACodePage) {
  return DecodeText(AData.data(), AData.size(), ACodePage);
}

std::string AnsiZToUtf8(const Bytes& AData) {
  // Stops at the first zero byte, or takes the whole buffer when there is none.
  const auto end = std::find(AData.begin(), AData.end(), std::uint8_t{0});
  return DecodeText(AData.data(), static_cast<std::size_t>(end - AData.begin()));
}

}  // namespace kiren
