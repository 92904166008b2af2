#include "base/text_escape.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace kiren {

namespace {

bool IsControl(char32_t ACodePoint) {
  return ACodePoint < 0x20 || (ACodePoint >= 0x7F && ACodePoint <= 0x9F);
}

// A line feed, or a carriage return right before one.
bool IsLineBreak(std::string_view AText, std::size_t AAt) {
  // substr clips at the end of the text, so a lone "\r" as the last byte compares false.
  return AText[AAt] == '\n' || AText.substr(AAt, 2) == "\r\n";
}

void AppendEscape(std::string& AOut, const char* AFormat, unsigned AValue) {
  char buf[8];
  std::snprintf(buf, sizeof buf, AFormat, AValue);
  AOut += buf;
}

}  // namespace

std::string TerminalText(std::string_view AText, TLineBreaks ALineBreaks) {
  std::string out;
  out.reserve(AText.size());
  for (std::size_t i = 0; i < AText.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8SequenceAt(AText, i, cp);
    if (len == 0) {
      // An invalid byte is shown and skipped on its own, so decoding resumes at the next byte:
      // 0xFF becomes "\xFF".
      AppendEscape(out, "\\x%02X", static_cast<std::uint8_t>(AText[i]));
      ++i;
      continue;
    }
    // With Keep, "\r\n" is copied as both bytes: the \r passes because it precedes \n, and the \n
    // passes on the next turn.
    if (IsControl(cp) && !(ALineBreaks == TLineBreaks::Keep && IsLineBreak(AText, i)))
      AppendEscape(out, "\\x%02X", static_cast<unsigned>(cp));
    else
      out.append(AText.substr(i, len));
    i += len;
  }
  return out;
}

std::string JsonString(std::string_view AText) {
  std::string out = "\"";
  out.reserve(AText.size() + 2);
  for (std::size_t i = 0; i < AText.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8SequenceAt(AText, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (IsControl(cp))
          AppendEscape(out, "\\u%04x", static_cast<unsigned>(cp));
        else
          out.append(AText.substr(i, len));
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace kiren
