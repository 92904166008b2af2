#include "protocol/card_code.h"

#include <cctype>

#include "base/text_utils.h"

namespace kiren {

std::optional<std::string> NormalizeCodeHex(std::string_view AText) {
  std::string digits;
  std::size_t i = 0;
  while (i < AText.size() && AText[i] == ' ')
    ++i;
  if (i + 1 < AText.size() && AText[i] == '0' && (AText[i + 1] == 'x' || AText[i + 1] == 'X'))
    i += 2;
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == ' ')
      continue;
    if (HexDigitValue(c) < 0)
      return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (digits.empty())
    return std::nullopt;
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

}  // namespace kiren
