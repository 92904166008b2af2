/*
 * Turns the operator's typed texts into the values the worker's actions take. Each public function
 * parses its fields one by one through IntInRange and ParseKey, which throw TInputError tagged
 * with the field, so the first bad field stops the command. The card-code path ends by building
 * the action itself with the finished code, so its own argument checks reject a bad code before
 * anything is queued. NextCodeBytes is shared by the single write and the next card of a series,
 * so both apply the same rule.
 */
#include "operator/params.h"

#include <algorithm>
#include <stdexcept>

#include "base/text_utils.h"
#include "base/utf8.h"
#include "operator/texts.h"
#include "protocol/protocol.h"

namespace kiren::op {

namespace {

// The action's own check of a code at an offset, before anything is queued.
void CheckCodeFits(std::uint8_t AOffset, const Bytes& ACode) {
  try {
    // The action is built only to run its constructor's checks. Block 0 and empty keys stand in
    // because only the offset and code are being judged. Its invalid_argument becomes a
    // TInputError on the card-code field.
    TAcWriteCardCode(0, AOffset, ACode, TKeyList{}, nullptr);
  } catch (const std::invalid_argument& e) {
    throw TInputError(e.what(), TField::CardCode);
  }
}

// An issuing code: a whole number within [0, AMax], or any other text of one to ABytes
// characters; the value the issue command sends for it.
std::uint32_t IssueCode(const std::string& AText, std::int32_t AMax, std::size_t ABytes,
                        const std::string& AMessage, TField AField) {
  // A text that parses as an integer must lie in [0, AMax]. Any other text must give a non-empty
  // result from Utf8ToU32.
  if (std::int32_t number = 0; TryStrToInt(AText, number)) {
    if (number < 0 || number > AMax)
      throw TInputError(AMessage, AField);
  } else if (Utf8ToU32(AText).empty()) {
    throw TInputError(AMessage, AField);
  }
  // Even after the range or text check passes, IssueCodeValue may still return nothing, and that
  // is refused with the same message.
  const auto value = IssueCodeValue(AText, ABytes);
  if (!value)
    throw TInputError(AMessage, AField);
  return *value;
}

// Hexadecimal digits, blanks allowed, at most ten bytes.
Bytes UserData(const std::string& AText) {
  // Only the space is skipped. A tab or any other non-hex character refuses the whole field.
  std::string digits;
  for (const char c : AText) {
    if (c == ' ')
      continue;
    if (HexDigitValue(c) < 0)
      throw TInputError(kMsgBadUserData, TField::UserData);
    digits += c;
  }
  const auto bytes = IssueUserData(digits);
  // Both a null result from IssueUserData and more than kMaxUserDataBytes bytes give the same
  // message.
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxUserDataBytes))
    throw TInputError(kMsgBadUserData, TField::UserData);
  return *bytes;
}

}  // namespace

std::optional<int> TrailerSector(int ABlockNo) {
  const auto block = static_cast<std::uint8_t>(ABlockNo);
  // A block counts as a trailer exactly when GetTBlock returns that same block for it.
  if (TProtocol::GetTBlock(block) != block)
    return std::nullopt;
  return TProtocol::GetSector(block);
}

std::optional<TPercoPars> EmissionParams(const TEmissionInput& AInput,
                                         const TConfirmTrailer& AConfirmTrailer) {
  TPercoPars pars;
  pars.key = ParseKey(AInput.Key, TKeyForm::AsciiOrHex, kMsgKeyMustHave6Bytes, TField::Key);
  pars.blockNo =
      static_cast<std::uint8_t>(IntInRange(AInput.BlockNo, 0, kMaxBlockNo, TField::BlockNo));
  // The trailer question is asked between the block and the offset, keeping the field order. An
  // empty callback counts as "no", and the result is then nothing rather than an error.
  if (const auto sector = TrailerSector(pars.blockNo))
    if (!AConfirmTrailer || !AConfirmTrailer(*sector))
      return std::nullopt;
  pars.offset = static_cast<std::uint8_t>(IntInRange(AInput.Offset, 0, kMaxOffset, TField::Offset));
  pars.size = static_cast<std::uint8_t>(
      IntInRange(AInput.Size, kMinCodeSize, kMaxEmissionSize, TField::Size));
  pars.lbs = AInput.ReverseOrder ? 1 : 0;
  // For example, offset 12 with size 5 ends at byte 17, past the 16-byte block. The error is
  // attached to Offset.
  if (pars.offset + pars.size > kBlockSize)
    throw TInputError(kMsgOffsetSizeTooBig, TField::Offset);
  return pars;
}

std::optional<std::string> CardCodeBlockRefusal(int ABlockNo) {
  // Block 0 is refused by itself, before the trailer test.
  if (ABlockNo == 0)
    return kMsgCodeInBlock0;
  if (const auto sector = TrailerSector(ABlockNo))
    return "Блок " + std::to_string(ABlockNo) + " — трейлер сектора №" + std::to_string(*sector) +
           " (ключи и условия доступа): код карты в него не записывается, сектор стал бы "
           "недоступен навсегда. Выберите блок данных этого сектора";
  return std::nullopt;
}

TCardCodeParams CardCodeParams(const TCardCodeInput& AInput) {
  TCardCodeParams params;
  params.BlockNo =
      static_cast<std::uint8_t>(IntInRange(AInput.BlockNo, 0, kMaxBlockNo, TField::BlockNo));
  // The range check comes first, so the refusal only ever sees blocks 0 to 252.
  if (const auto refusal = CardCodeBlockRefusal(params.BlockNo))
    throw TInputError(*refusal, TField::BlockNo);
  params.Offset =
      static_cast<std::uint8_t>(IntInRange(AInput.Offset, 0, kMaxOffset, TField::Offset));
  params.Size = IntInRange(AInput.Size, kMinCodeSize, kMaxEmissionSize, TField::Size);
  params.Keys.KeyA = ParseKey(AInput.KeyA, TKeyForm::AsciiOrHex, kMsgBadReadKey, TField::KeyA);
  params.Keys.KeyB = ParseKey(AInput.KeyB, TKeyForm::AsciiOrHex, kMsgBadWriteKey, TField::KeyB);
  params.Keys.oldKeyB =
      ParseKey(AInput.OldKeyB, TKeyForm::AsciiOrHex, kMsgBadOldWriteKey, TField::OldKeyB);
  // The code is built last, after the keys, matching the order of the window's fields.
  params.Code = NextCodeBytes(params, AInput.Code);
  return params;
}

Bytes NextCodeBytes(const TCardCodeParams& AParams, const TCardCodeText& ACode) {
  Bytes code = CardCodeBytes(ACode.Digits, ACode.Hex, AParams.Size);
  CheckCodeFits(AParams.Offset, code);
  return code;
}

TIssueParams IssueParams(const TIssueInput& AInput) {
  TIssueParams params;
  std::int32_t layout = 0;
  // A non-number and an unknown layout number give the same message.
  if (!TryStrToInt(AInput.Variant, layout) || !FindCardLayout(layout))
    throw TInputError(kMsgBadVariant, TField::Variant);
  params.Layout = layout;
  params.Emitent =
      IssueCode(AInput.Emitent, kMaxEmitent, kEmitentBytes, kMsgBadEmitent, TField::Emitent);
  params.Emission = static_cast<std::uint16_t>(
      IssueCode(AInput.Emission, kMaxEmission, kEmissionBytes, kMsgBadEmission, TField::Emission));
  params.FactoryKey =
      ParseKey(AInput.FactoryKey, TKeyForm::HexOnly, kMsgBadFactoryKey, TField::FactoryKey);
  params.UserData = UserData(AInput.UserData);
  return params;
}

TReadBlockParams ReadBlockParams(const TReadBlockInput& AInput) {
  TReadBlockParams params;
  // Reading allows blocks up to 255 with no trailer refusal, unlike writing.
  params.BlockNo = static_cast<std::uint8_t>(
      IntInRange(AInput.BlockNo, 0, kMaxReadBlockNo, TField::ReadBlockNo));
  params.Key = ParseKey(AInput.Key, TKeyForm::HexOnly, kMsgBadReadBlockKey, TField::ReadBlockKey);
  return params;
}

}  // namespace kiren::op
