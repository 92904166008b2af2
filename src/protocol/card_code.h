// The normal form of a card code: how the journal stores and looks codes up, and how checks
// compare the code the reader reports with the code written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiren {

// Upper-case hexadecimal digits without blanks, an optional "0x" and leading zeros ("0" for
// zero); nothing when the text holds anything else or no digit.
std::optional<std::string> NormalizeCodeHex(std::string_view AText);

// Decimal digits of a hexadecimal code of any length (blanks and other characters ignored).
std::string CodeHexToDecimal(std::string_view ACodeHex);
// Hexadecimal code of decimal digits of any length; nothing for other text.
std::optional<std::string> CodeDecimalToHex(std::string_view ADecimal);

}  // namespace kiren
