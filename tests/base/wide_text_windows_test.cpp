// Texts at the Win32 boundary: UTF-8 and UTF-16 both ways, buffers the system filled, and the
// system's error texts as the program shows them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/wide_text.h"

namespace kiren {
namespace {

// Each case is checked in both directions, so empty, ASCII, Cyrillic and four-byte UTF-8 texts
// must all round-trip exactly.
TEST(WideText, ConvertsBothWays) {
  const struct {
    std::string Utf8;
    std::wstring Wide;
  } kCases[] = {
      {"", L""},
      {"COM3", L"COM3"},
      {"Кирен-М1", L"\x041A\x0438\x0440\x0435\x043D-\x041C\x0031"},
      {"\xF0\x9F\x94\x91", L"\xD83D\xDD11"},  // outside the BMP: a surrogate pair
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8ToWide(c.Utf8), c.Wide) << c.Utf8;
    EXPECT_EQ(WideToUtf8(c.Wide), c.Utf8) << c.Utf8;
  }
}

TEST(WideText, MalformedTextBecomesReplacementCharacters) {
  // The literal is split because "b" is a hex digit: "\xFFb" would be one escape, not a lone
  // invalid byte followed by b.
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\xFFFD"
            L"b");
  // An unpaired high surrogate likewise becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(WideToUtf8(std::wstring(L"a\xD800"
                                    L"b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(WideText, SystemBufferEndsAtItsFirstNulOrItsLength) {
  const wchar_t kBuffer[] = {L'C', L'O', L'M', L'5', L'\0', L'x', L'y'};
  // Length 7 stops at the NUL at index 4 and drops "xy"; length 3 ends before any NUL.
  EXPECT_EQ(WideToUtf8UpToNul(kBuffer, 7), "COM5");
  EXPECT_EQ(WideToUtf8UpToNul(kBuffer, 3), "COM");
  EXPECT_EQ(WideToUtf8UpToNul(kBuffer, 0), "");
}

TEST(WideText, ErrorTextsEndWithoutLineBreakOrFullStop) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string raw = WinSystemMessage(code);
    ASSERT_FALSE(raw.empty()) << code;
    EXPECT_NE(raw.back(), '\n') << code;
    EXPECT_NE(raw.back(), ' ') << code;
    const std::string text = WinErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '.') << code;
    // The shown text must be a prefix of the raw message, trimmed only at its end.
    EXPECT_EQ(raw.compare(0, text.size(), text), 0) << raw << " / " << text;
  }
  // A code with no system message falls back to the word and the decimal code.
  EXPECT_EQ(WinSystemMessage(0x2FFFFFFF), "");
  EXPECT_EQ(WinErrorText(0x2FFFFFFF), "ошибка " + std::to_string(0x2FFFFFFF));
}

}  // namespace
}  // namespace kiren
