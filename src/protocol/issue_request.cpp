/*
 * Converts the operator's emitent, emission and user-data texts into the bytes the issue command
 * carries. Each conversion returns nullopt rather than throwing, which leaves the caller to choose
 * a default or report an error.
 */
#include "protocol/issue_request.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/text_utils.h"
#include "base/utf8.h"

namespace kiren {

std::optional<Bytes> IssueCodeBytes(const std::string& AText, std::size_t ASize) {
  if (AText.empty())
    return std::nullopt;
  Bytes bytes;
  // A number takes precedence over text: "258" with ASize 2 gives 02 01, its low bytes
  // little-endian, and a negative number gives its two's-complement bytes.
  if (std::int32_t number = 0; TryStrToInt(AText, number)) {
    const auto u = static_cast<std::uint32_t>(number);
    for (std::size_t i = 0; i < ASize && i < 4; ++i)
      bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  } else if (Utf8ToU32(AText).size() <= ASize) {
    bytes = EncodeText(AText, TCodePage::Cp1251);
  } else {
    return std::nullopt;
  }
  // A shorter value is padded with zero bytes so that the later fields keep their place.
  bytes.resize(ASize, 0x00);
  return bytes;
}

std::optional<std::uint32_t> IssueCodeValue(const std::string& AText, std::size_t ASize) {
  const auto bytes = IssueCodeBytes(AText, ASize);
  if (!bytes)
    return std::nullopt;
  std::uint32_t value = 0;
  // Reads the bytes from the last one down, so 02 01 gives 0x0102 = 258.
  for (std::size_t i = std::min<std::size_t>(bytes->size(), 4); i-- > 0;)
    value = value << 8 | (*bytes)[i];
  return value;
}

std::optional<Bytes> IssueUserData(const std::string& AText) {
  Bytes out;
  // "ABC" gives AB and then 0C, the last lone digit becoming one byte. An empty text gives an
  // empty byte list, not nullopt.
  for (std::size_t i = 0; i < AText.size(); i += 2) {
    int value = 0;
    for (const char c : AText.substr(i, 2)) {
      const int digit = HexDigitValue(c);
      if (digit < 0)
        return std::nullopt;
      value = value * 16 + digit;
    }
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace kiren
