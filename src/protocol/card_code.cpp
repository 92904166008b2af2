/*
 * Converts card codes between hexadecimal and decimal digit strings of any length and brings
 * hexadecimal text to one normal form. Both conversions go through ConvertDigits, which works on
 * vectors of digits, so a code is never limited by the width of an integer type.
 */
#include "protocol/card_code.h"

#include <cctype>
#include <utility>
#include <vector>

#include "base/text_utils.h"

namespace kiren {

namespace {

// Digits most significant first, in base ABase, converted to base AToBase.
std::vector<int> ConvertDigits(const std::vector<int>& ADigits, int ABase, int AToBase) {
  // Uses repeated long division. Each pass divides the number by AToBase from its most significant
  // digit, and the final remainder becomes the next output digit. Leading zeros never enter the
  // quotient, so the number empties once it falls below AToBase. Example: FF from base 16 to 10
  // leaves remainders 5, 5, 2, reversed to 255.
  std::vector<int> number = ADigits;
  std::vector<int> out;  // least significant first
  while (!number.empty()) {
    std::vector<int> quotient;
    int rest = 0;
    for (const int d : number) {
      const int acc = rest * ABase + d;
      if (!quotient.empty() || acc / AToBase != 0)
        quotient.push_back(acc / AToBase);
      rest = acc % AToBase;
    }
    out.push_back(rest);
    number = std::move(quotient);
  }
  // Reached only for an empty input, which thus gives 0.
  if (out.empty())
    out.push_back(0);
  return {out.rbegin(), out.rend()};
}

}  // namespace

std::optional<std::string> NormalizeCodeHex(std::string_view AText) {
  std::string digits;
  std::size_t i = 0;
  while (i < AText.size() && AText[i] == ' ')
    ++i;
  // The 0x prefix counts only after leading blanks and before any digit. A text of only "0x"
  // leaves no digit and gives nothing.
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
  // Example: " 0x00 1a" gives "1A", and "000" gives "0".
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

std::string CodeHexToDecimal(std::string_view ACodeHex) {
  std::vector<int> digits;
  // Characters that are not hexadecimal digits, such as the x of a prefix, are skipped. A text
  // with no digit gives "0".
  for (const char c : ACodeHex)
    if (HexDigitValue(c) >= 0)
      digits.push_back(HexDigitValue(c));
  std::string out;
  for (const int d : ConvertDigits(digits, 16, 10))
    out += static_cast<char>('0' + d);
  return out;
}

std::optional<std::string> CodeDecimalToHex(std::string_view ADecimal) {
  std::vector<int> digits;
  for (const char c : ADecimal) {
    if (c < '0' || c > '9')
      return std::nullopt;
    digits.push_back(c - '0');
  }
  // Any non-digit character or an empty text refuses the whole input, unlike CodeHexToDecimal.
  // Example: "255" gives "FF".
  if (digits.empty())
    return std::nullopt;
  std::string out;
  for (const int d : ConvertDigits(digits, 10, 16))
    out += "0123456789ABCDEF"[d];
  return out;
}

}  // namespace kiren
