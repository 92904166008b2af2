#include "protocol/issue_request.h"

#include "base/codepage.h"
#include "base/text_utils.h"
#include "base/utf8.h"

namespace kiren {

std::optional<std::uint32_t> IssueCodeValue(const std::string& AText, std::size_t ASize) {
  if (AText.empty())
    return std::nullopt;
  const std::uint32_t mask = ASize >= 4 ? 0xFFFFFFFFu : (1u << (8 * ASize)) - 1;
  if (std::int32_t number = 0; TryStrToInt(AText, number))
    return static_cast<std::uint32_t>(number) & mask;
  if (Utf8ToU32(AText).size() > ASize)
    return std::nullopt;
  const Bytes text = EncodeText(AText, TCodePage::Cp1251);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < ASize && i < text.size(); ++i)
    value |= static_cast<std::uint32_t>(text[i]) << (8 * i);
  return value;
}

std::optional<TKey> IssueFactoryKey(const std::string& AText) {
  Bytes bytes;
  if (!HexStrToBytes(AText, bytes) || bytes.size() != std::tuple_size_v<TKey>) {
    SecureWipe(bytes);
    return std::nullopt;
  }
  TKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  SecureWipe(bytes);
  return key;
}

std::optional<Bytes> IssueUserData(const std::string& AText) {
  Bytes out;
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
