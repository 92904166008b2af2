// One table of operator inputs with what the operator layer makes of them: the layer's own
// test runs it, and the shared-verdict test runs it through the window's and kiren-cli's
// paths.
#pragma once

#include <string>
#include <variant>

#include "operator/input.h"
#include "operator/params.h"
#include "operator/texts.h"

namespace kiren::op::test {

using TInput = std::variant<TEmissionInput, TCardCodeInput, TIssueInput, TReadBlockInput>;

// One operator input and what the operator layer is expected to make of it. Refusal,
// ConfirmTrailer and Declined together describe the outcome. A confirmed key block can still be
// refused by a later check: "params: key block confirmed, then offset and size checked" uses block
// 3, offset 12 and size 5, and still expects kMsgOffsetSizeTooBig.
struct TCase {
  // The prefix before the colon names the form the case belongs to: params, code, issue or read.
  // The name is only a label for the case.
  const char* Name;
  // The alternative held chooses the form. Fields left out keep their struct defaults, so "issue:
  // defaults" is a bare TIssueInput{} and must be accepted as it is.
  TInput Input;
  // Messages are built from the shared texts rather than typed out, either with RangeText or by
  // joining a key message, ": " and kMsgKeyNotInCodePage. This way a change of wording in texts.h
  // reaches the table too.
  std::string Refusal = {};    // the message; empty: accepted
  // Only "params: key block declined" sets this to false. Every other case answers yes, so for
  // cases whose block is not a key block it has no effect.
  bool ConfirmTrailer = true;  // the operator's answer to the key-block question
  // This is set only together with ConfirmTrailer false and an empty Refusal. The expected end is
  // then neither acceptance nor a message.
  bool Declined = false;       // ends at the key-block question without a message
};

// Builds the out-of-range refusal exactly as the layer words it, quoting the operator's text as
// typed. For example, RangeText(0, 252, "253") gives «ожидается целое число от 0 до 252, получено
// "253"».
inline std::string RangeText(int AMin, int AMax, const std::string& AText) {
  return "ожидается целое число от " + std::to_string(AMin) + " до " + std::to_string(AMax) +
         ", получено \"" + AText + "\"";
}

// An inline variable, so every test that includes this header sees the same single array. The
// cases sit at the edges of the ranges. A hex code of FFFFFFFF passes, while 100000000 (2^32) is
// refused as longer than 4 bytes. Decimal 18446744073709551616 is 2^64 and is refused even at size
// 10. An emission of 65535 passes and 65536 does not, and an emitent of 2147483647 passes and -1
// does not. Blocks run 0 to 252 for the writes and 0 to 255 for a read. "code: trailer refused
// before the keys are read" pins the order of checks: block 143 with the bad key "FF" gets the
// trailer message, not a key message.
inline const TCase kCases[] = {
    // Emission parameters.
    {.Name = "params: defaults", .Input = TEmissionInput{.BlockNo = "4", .Size = "4"}},
    {.Name = "params: six characters are an ASCII key",
     .Input = TEmissionInput{.Key = "ABCDEF", .BlockNo = "4", .Size = "4"}},
    {.Name = "params: five key bytes",
     .Input = TEmissionInput{.Key = "FF FF FF FF FF", .BlockNo = "4", .Size = "4"},
     .Refusal = kMsgKeyMustHave6Bytes},
    {.Name = "params: block not a number",
     .Input = TEmissionInput{.BlockNo = "", .Size = "4"},
     .Refusal = ConversionErrorText("")},
    {.Name = "params: block above the range",
     .Input = TEmissionInput{.BlockNo = "253", .Size = "4"},
     .Refusal = RangeText(0, 252, "253")},
    {.Name = "params: size below the range",
     .Input = TEmissionInput{.BlockNo = "4", .Size = "3"},
     .Refusal = RangeText(4, 10, "3")},
    {.Name = "params: offset and size beyond the block",
     .Input = TEmissionInput{.BlockNo = "4", .Offset = "12", .Size = "5"},
     .Refusal = kMsgOffsetSizeTooBig},
    {.Name = "params: key block confirmed, then offset and size checked",
     .Input = TEmissionInput{.BlockNo = "3", .Offset = "12", .Size = "5"},
     .Refusal = kMsgOffsetSizeTooBig},
    {.Name = "params: key block confirmed",
     .Input = TEmissionInput{.BlockNo = "7", .Offset = "2", .Size = "10", .ReverseOrder = true}},
    {.Name = "params: key block declined",
     .Input = TEmissionInput{.BlockNo = "7", .Size = "4"},
     .ConfirmTrailer = false,
     .Declined = true},
    // Card code.
    {.Name = "code: decimal",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "300", .Hex = false}}},
    {.Name = "code: hexadecimal with leading zeros",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "00FF", .Hex = true}}},
    {.Name = "code: ASCII keys",
     .Input = TCardCodeInput{.BlockNo = "4",
                             .KeyA = "ключ12",
                             .KeyB = "QWERTY",
                             .Code = {.Digits = "1", .Hex = false}}},
    {.Name = "code: hexadecimal without digits",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "", .Hex = true}},
     .Refusal = kMsgBadCardCode},
    {.Name = "code: decimal without digits",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "", .Hex = false}},
     .Refusal = kMsgBadCardCode},
    {.Name = "code: 2^64",
     .Input = TCardCodeInput{.BlockNo = "4",
                             .Size = "10",
                             .Code = {.Digits = "18446744073709551616", .Hex = false}},
     .Refusal = kMsgBadCardCode},
    {.Name = "code: top of the range for its size",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "100000000", .Hex = true}},
     .Refusal = "Введен слишком длинный код карты (максимум 4 байт)"},
    {.Name = "code: last code of four bytes",
     .Input = TCardCodeInput{.BlockNo = "4", .Code = {.Digits = "FFFFFFFF", .Hex = true}}},
    {.Name = "code: does not fit the block at the offset",
     .Input =
         TCardCodeInput{
             .BlockNo = "4", .Offset = "12", .Size = "5", .Code = {.Digits = "1", .Hex = false}},
     .Refusal = "Недопустимая комбинация смещения и кода карты"},
    {.Name = "code: bad write key",
     .Input = TCardCodeInput{.BlockNo = "4", .KeyB = "FF FF", .Code = {.Digits = "1"}},
     .Refusal = kMsgBadWriteKey},
    {.Name = "code: bad current write key",
     .Input =
         TCardCodeInput{.BlockNo = "4", .OldKeyB = "GG GG GG GG GG GG", .Code = {.Digits = "1"}},
     .Refusal = kMsgBadOldWriteKey},
    {.Name = "code: block 0",
     .Input = TCardCodeInput{.BlockNo = "0", .Code = {.Digits = "1"}},
     .Refusal = kMsgCodeInBlock0},
    {.Name = "code: trailer of sector 1",
     .Input = TCardCodeInput{.BlockNo = "7", .Code = {.Digits = "1"}},
     .Refusal = "Блок 7 — трейлер сектора №1 (ключи и условия доступа): код карты в него не "
                "записывается, сектор стал бы недоступен навсегда. Выберите блок данных этого "
                "сектора"},
    {.Name = "code: trailer refused before the keys are read",
     .Input = TCardCodeInput{.BlockNo = "143", .KeyA = "FF", .Code = {.Digits = "1"}},
     .Refusal = "Блок 143 — трейлер сектора №32 (ключи и условия доступа): код карты в него не "
                "записывается, сектор стал бы недоступен навсегда. Выберите блок данных этого "
                "сектора"},
    {.Name = "code: key of six characters with '?' of its own",
     .Input = TCardCodeInput{.KeyA = "AB?DEF", .Code = {.Digits = "1"}}},
    {.Name = "code: key of six bytes that are not UTF-8",
     .Input = TCardCodeInput{.KeyA = "\xff\xfe\xfd\xfc\xfb\xfa", .Code = {.Digits = "1"}},
     .Refusal = kMsgBadReadKey + ": " + kMsgKeyNotInCodePage},
    {.Name = "code: key with a character outside Windows-1251",
     .Input = TCardCodeInput{.KeyB = "ключ1\u0100", .Code = {.Digits = "1"}},
     .Refusal = kMsgBadWriteKey + ": " + kMsgKeyNotInCodePage},
    {.Name = "params: key with the euro sign, which Windows-1251 holds",
     .Input = TEmissionInput{.Key = "ABCDE\u20AC", .BlockNo = "4", .Size = "4"}},
    {.Name = "params: key of six bytes that are not UTF-8",
     .Input = TEmissionInput{.Key = "\xc3\x28\xa0\xa1\xe2\x28", .BlockNo = "4", .Size = "4"},
     .Refusal = kMsgKeyMustHave6Bytes + ": " + kMsgKeyNotInCodePage},
    {.Name = "code: block above the range",
     .Input = TCardCodeInput{.BlockNo = "300", .Code = {.Digits = "1"}},
     .Refusal = RangeText(0, 252, "300")},
    // Issuing.
    {.Name = "issue: defaults", .Input = TIssueInput{}},
    {.Name = "issue: text codes and user data with blanks",
     .Input = TIssueInput{.Variant = "5",
                          .Emitent = "ключ",
                          .Emission = "AB",
                          .FactoryKey = "A0A1A2A3A4A5",
                          .UserData = "01 02 03 04 05 06 07 08 09 0A"}},
    {.Name = "issue: largest numbers",
     .Input = TIssueInput{.Variant = "3", .Emitent = "2147483647", .Emission = "65535"}},
    {.Name = "issue: no variant chosen",
     .Input = TIssueInput{.Variant = "0"},
     .Refusal = kMsgBadVariant},
    {.Name = "issue: variant 6", .Input = TIssueInput{.Variant = "6"}, .Refusal = kMsgBadVariant},
    {.Name = "issue: emitent text too long",
     .Input = TIssueInput{.Emitent = "abcde"},
     .Refusal = kMsgBadEmitent},
    {.Name = "issue: negative emitent",
     .Input = TIssueInput{.Emitent = "-1"},
     .Refusal = kMsgBadEmitent},
    {.Name = "issue: emission above 65535",
     .Input = TIssueInput{.Emission = "65536"},
     .Refusal = kMsgBadEmission},
    {.Name = "issue: empty emission",
     .Input = TIssueInput{.Emission = ""},
     .Refusal = kMsgBadEmission},
    {.Name = "issue: short factory key",
     .Input = TIssueInput{.FactoryKey = "FF FF"},
     .Refusal = kMsgBadFactoryKey},
    {.Name = "issue: factory key in ASCII",
     .Input = TIssueInput{.FactoryKey = "ABCDEF"},
     .Refusal = kMsgBadFactoryKey},
    {.Name = "issue: user data not hexadecimal",
     .Input = TIssueInput{.UserData = "XYZ"},
     .Refusal = kMsgBadUserData},
    {.Name = "issue: user data of eleven bytes",
     .Input = TIssueInput{.UserData = "0102030405060708090A0B"},
     .Refusal = kMsgBadUserData},
    // Block read.
    {.Name = "read: last block", .Input = TReadBlockInput{.BlockNo = "255"}},
    {.Name = "read: block beyond the card",
     .Input = TReadBlockInput{.BlockNo = "256"},
     .Refusal = RangeText(0, 255, "256")},
    {.Name = "read: ASCII key",
     .Input = TReadBlockInput{.BlockNo = "4", .Key = "ABCDEF"},
     .Refusal = kMsgBadReadBlockKey},
};

}  // namespace kiren::op::test
