#include "base/text_escape.h"

#include <gtest/gtest.h>

namespace kiren {
namespace {

struct TEscapeCase {
  std::string text;
  std::string terminal;  // TerminalText, line feeds escaped
  std::string json;      // JsonString without its quotes
};

// Control sequences a hostile reader or journal row could send, and texts that must pass as
// they are.
TEST(TextEscape, ControlsNeverReachATerminalOrJsonRaw) {
  const TEscapeCase cases[] = {
      {"Kiren-M1 v5.3", "Kiren-M1 v5.3", "Kiren-M1 v5.3"},
      {"Кирен-М1 «тест» ¼ €", "Кирен-М1 «тест» ¼ €", "Кирен-М1 «тест» ¼ €"},
      {"<b>x</b>\x1b[2J", "<b>x</b>\\x1B[2J", "<b>x</b>\\u001b[2J"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07", "\\u001b]0;title\\u0007"},
      {std::string("a\0b", 3), "a\\x00b", "a\\u0000b"},
      {"a\tb\r\nc", "a\\x09b\\x0D\\x0Ac", "a\\tb\\r\\nc"},
      {"del\x7f", "del\\x7F", "del\\u007f"},
      // C1 controls (U+009B is the one-character CSI) by code point.
      {"\xc2\x9b"
       "2J \xc2\x80 \xc2\x9f \xc2\xa0",
       "\\x9B2J \\x80 \\x9F \xc2\xa0", "\\u009b2J \\u0080 \\u009f \xc2\xa0"},
      // Bytes that are not UTF-8: a lone CSI byte, Windows-1251 text, a cut sequence, an
      // overlong slash, a surrogate.
      {"\x9b"
       "2J",
       "\\x9B2J",
       "\xEF\xBF\xBD"
       "2J"},
      {"\xcf\xf0\xe8", "\\xCF\\xF0\\xE8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ab\xd0", "ab\\xD0", "ab\xEF\xBF\xBD"},
      {"\xc0\xaf", "\\xC0\\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"C:\\x1B \"q\"", "C:\\x1B \"q\"", "C:\\\\x1B \\\"q\\\""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
    EXPECT_EQ(JsonString(c.text), "\"" + c.json + "\"") << c.text;
  }
}

TEST(TextEscape, LinesOfTheProgramsOwnTextMayStay) {
  EXPECT_EQ(TerminalText("один\nдва\x1b[K\r\nтри\rчетыре\r", TLineBreaks::Keep),
            "один\nдва\\x1B[K\r\nтри\\x0Dчетыре\\x0D");
  EXPECT_EQ(TerminalText("один\nдва"), "один\\x0Aдва");
}

}  // namespace
}  // namespace kiren
