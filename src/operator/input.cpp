/*
 * Parses and formats what the operator types: integers, keys, card codes and the next code, plus a
 * few message texts. The Try forms return false, and the others throw TInputError tagged with the
 * field, so a front end can name the refused input. CardCodeBytes turns code text into bytes, most
 * significant first, padded to the wanted size. IncCardCodeText produces the next code after a
 * write and falls back to digit-by-digit carrying when a hexadecimal code exceeds 64 bits.
 */
#include "operator/input.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/codepage.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "operator/texts.h"

namespace kiren::op {

namespace {

// Upper bound on the padding in CardCodeBytes, one byte more than the longest code.
constexpr int kMaxPaddedBytes = 11;

// The whole UTF-8 character around byte APos, so that a message never shows a broken one.
std::string CharAt(const std::string& AText, std::size_t APos) {
  // UTF-8 continuation bytes have the form 10xxxxxx; APos must lie inside AText.
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(AText[i]) & 0xC0) == 0x80;
  };
  std::size_t first = APos, last = APos + 1;
  // Walks back to the lead byte and forward past the continuation bytes, so for "é" (C3 A9) a
  // position on either byte returns both.
  while (first > 0 && continuation(first))
    --first;
  while (last < AText.size() && continuation(last))
    ++last;
  return AText.substr(first, last - first);
}

// Six characters (after trimming) are a key of characters, not hexadecimal digits.
bool IsCharacterKey(const std::string& ATrimmed, TKeyForm AForm) {
  // Counts code points, not bytes, so six Cyrillic letters (twelve UTF-8 bytes) match a six-byte
  // key.
  return AForm == TKeyForm::AsciiOrHex && Utf8ToU32(ATrimmed).size() == TKey{}.size();
}

std::string TrimBlanks(const std::string& AText) {
  // Trims spaces only, unlike TrimText, which also drops tabs and other control bytes.
  const auto first = AText.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return AText.substr(first, AText.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ConversionErrorText(const std::string& AText) {
  return "\"" + AText + "\" не является допустимым целым числом";
}

std::string TrimText(const std::string& AText) {
  std::size_t first = 0, last = AText.size();
  // Bytes are compared unsigned, so UTF-8 bytes of 0x80 and above are never trimmed.
  while (first < last && static_cast<unsigned char>(AText[first]) <= ' ')
    ++first;
  while (last > first && static_cast<unsigned char>(AText[last - 1]) <= ' ')
    --last;
  return AText.substr(first, last - first);
}

int StrToInt(const std::string& AText, TField AField) {
  int v = 0;
  if (!TryStrToInt(AText, v))
    throw TInputError(ConversionErrorText(AText), AField);
  return v;
}

int IntInRange(const std::string& AText, int AMin, int AMax, TField AField) {
  const int v = StrToInt(AText, AField);
  // The range check comes after conversion, so a text that is not a number gets the conversion
  // message rather than the range one.
  if (v < AMin || v > AMax)
    throw TInputError("ожидается целое число от " + std::to_string(AMin) + " до " +
                          std::to_string(AMax) + ", получено \"" + AText + "\"",
                      AField);
  return v;
}

bool TryStrToUInt64(const std::string& AText, bool AHex, std::uint64_t& AValue) {
  // Only outer spaces are trimmed; a blank between digits is rejected like any other character.
  const std::string t = TrimBlanks(AText);
  if (t.empty())
    return false;
  const unsigned base = AHex ? 16 : 10;
  std::uint64_t v = 0;
  for (char c : t) {
    const int d = HexDigitValue(c);
    // In decimal, hexadecimal letters give a d of 10 or more and are rejected.
    if (d < 0 || static_cast<unsigned>(d) >= base)
      return false;
    // Overflow is caught before multiplying, since v * base + d fits in 64 bits exactly when v is
    // at most (max - d) / base; sixteen F digits pass and a seventeenth is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / base)
      return false;
    v = v * base + d;
  }
  AValue = v;
  return true;
}

bool TryParseKey(const std::string& AText, TKey& AKey, TKeyForm AForm) {
  const std::string t = TrimText(AText);
  Bytes bytes;
  if (IsCharacterKey(t, AForm)) {
    bytes = EncodeText(t, TCodePage::Cp1251);
    // A character the code page lacks (or a byte that is not UTF-8) would be written as '?'.
    if (DecodeText(bytes, TCodePage::Cp1251) != t)
      return false;
  } else if (!HexStrToBytes(t, bytes)) {
    return false;
  }
  // Both forms must yield exactly the key's size, so five hexadecimal pairs are refused here.
  if (bytes.size() != AKey.size())
    return false;
  std::copy(bytes.begin(), bytes.end(), AKey.begin());
  return true;
}

TKey ParseKey(const std::string& AText, TKeyForm AForm, const std::string& AMessage,
              TField AField) {
  TKey key{};
  if (TryParseKey(AText, key, AForm))
    return key;
  // The character-key test is repeated only to choose the message; a six-character text that
  // failed is reported as a code-page failure.
  if (IsCharacterKey(TrimText(AText), AForm))
    throw TInputError(AMessage + ": " + kMsgKeyNotInCodePage, AField);
  throw TInputError(AMessage, AField);
}

TCardCodeText CardCodeFromNotation(const std::string& AText) {
  // rfind at position 0 only tests for a prefix; the text is not trimmed, so a leading blank keeps
  // it decimal.
  if (AText.rfind("0x", 0) == 0 || AText.rfind("0X", 0) == 0)
    return {AText.substr(2), true};
  return {AText, false};
}

std::string CardCodeNotation(const TCardCodeText& ACode) {
  return ACode.Hex ? "0x" + ACode.Digits : ACode.Digits;
}

Bytes CardCodeBytes(const std::string& AText, bool AHex, int ASize) {
  std::string t = AText;
  // Without a digit there is no code: padding would turn it into zeros.
  if (TrimBlanks(AText).empty())
    throw TInputError(kMsgBadCardCode, TField::CardCode);
  if (!AHex) {
    std::uint64_t v = 0;
    if (!TryStrToUInt64(AText, false, v))
      throw TInputError(kMsgBadCardCode, TField::CardCode);
    char buf[24];
    // Decimal becomes uppercase hexadecimal with at least two digits: "300" gives "12C", which the
    // odd-length step below turns into "012C".
    std::snprintf(buf, sizeof buf, "%02llX", static_cast<unsigned long long>(v));
    t = buf;
  }
  if (t.size() % 2 != 0)
    t.insert(0, "0");
  // No code has more than 10 bytes, so padding beyond 11 bytes cannot change what is refused
  // (too long here, or too long for the action), while it could ask for gigabytes of zeros.
  const std::size_t wanted = 2 * static_cast<std::size_t>(std::clamp(ASize, 0, kMaxPaddedBytes));
  if (t.size() < wanted)
    t.insert(0, wanted - t.size(), '0');
  Bytes bytes;
  if (!HexStrToBytes(t, bytes))
    throw TInputError(kMsgBadCardCode, TField::CardCode);
  if (static_cast<long long>(bytes.size()) > ASize)
    throw TInputError(FormatMsg(kMsgCardCodeTooLong, ASize), TField::CardCode);
  return bytes;
}

void IncHexDigits(std::string& AText, std::size_t APosition) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Carry leftwards until a digit takes it without overflow.
  for (;;) {
    if (APosition == 0) {
      // A carry past the leftmost digit adds a new "0" in front, so "FF" from position 2 becomes
      // "100".
      AText.insert(0, "0");
      APosition = 1;
    }
    char& c = AText[APosition - 1];
    const int d = HexDigitValue(c);
    if (d < 0)
      throw TInputError(ConversionErrorText("$" + CharAt(AText, APosition - 1)), TField::CardCode);
    // kDigits is uppercase, so an incremented lowercase digit comes out uppercase ("a" becomes
    // "B").
    if (d + 1 <= 15) {
      c = kDigits[d + 1];
      return;
    }
    c = '0';
    --APosition;
  }
}

std::string IncCardCodeText(const std::string& AText, bool AHex) {
  std::uint64_t v = 0;
  // A code within 64 bits is incremented as a number and printed without leading zeros, so
  // hexadecimal "00FF" becomes "100".
  if (TryStrToUInt64(AText, AHex, v)) {
    ++v;  // 2^64 - 1 wraps to 0
    char buf[24];
    std::snprintf(buf, sizeof buf, AHex ? "%llX" : "%llu", static_cast<unsigned long long>(v));
    return buf;
  }
  // Only hexadecimal text falls back to in-place carrying; a decimal text that failed to parse is
  // refused.
  if (!AHex)
    throw TInputError(kMsgCannotIncCode, TField::CardCode);
  std::string s = AText;
  IncHexDigits(s, s.size());
  // Keeps whole bytes after a carry adds a digit; more than 20 digits would exceed 10 bytes.
  if (s.size() % 2 != 0)
    s.insert(0, "0");
  if (s.size() > 20)
    throw TInputError(kMsgIncCodeTooLong, TField::CardCode);
  return s;
}

std::string AddrText(int ABlockNo, int AOffset, int ASize) {
  return "Блок: " + std::to_string(ABlockNo) + ", Смещение: " + std::to_string(AOffset) +
         "\r\nРазмер: " + std::to_string(ASize);
}

std::string TrailerQuestionText(int ASector) {
  return FormatMsg(
             "Запись данных в указанный блок может привести к выходу из строя сектора №%d и "
             "невозможности использовать карту в рамках данной эмиссии. ",
             ASector) +
         "\r\n\r\nЕсли Вы уверены в своих действиях и настаиваете на продолжении, нажмите "
         "\"Да\".";
}

std::string FormatMsg(const std::string& AFormat, int AValue) {
  std::string out = AFormat;
  const auto pos = out.find("%d");
  // Only the first "%d" is replaced; a format without one comes back unchanged.
  if (pos != std::string::npos)
    out.replace(pos, 2, std::to_string(AValue));
  return out;
}

}  // namespace kiren::op
