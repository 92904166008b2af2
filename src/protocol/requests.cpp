// Command bytes of the reader commands, and where their keys stand.

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <tuple>

#include "base/codepage.h"
#include "base/message_sink.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "protocol/access_conditions.h"
#include "protocol/card_layouts.h"
#include "protocol/frame.h"
#include "protocol/issue_request.h"
#include "protocol/protocol.h"
#include "protocol/secret_bytes.h"
#include "protocol/sectors.h"

namespace kiren {

namespace {

Bytes Cmd(std::uint8_t ACmd) {
  return {ACmd};
}

Bytes Cmd(std::uint8_t ACmd, std::uint8_t AArg) {
  return {ACmd, AArg};
}

// The low ASize bytes of AValue, least significant first.
void AppendLE(Bytes& AOut, std::uint32_t AValue, std::size_t ASize) {
  for (std::size_t i = 0; i < ASize; ++i)
    AOut.push_back(static_cast<std::uint8_t>(i < 4 ? AValue >> (8 * i) : 0));
}

// Reverses AppendLE for up to 4 bytes. Bytes past the fourth are ignored, and an empty input gives
// 0.
std::uint32_t LittleEndianOf(const Bytes& AData) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < AData.size() && i < 4; ++i)
    value |= static_cast<std::uint32_t>(AData[i]) << (8 * i);
  return value;
}

void Append(Bytes& AOut, const Bytes& APart) {
  AOut.insert(AOut.end(), APart.begin(), APart.end());
}

template <std::size_t N>
void Append(Bytes& AOut, const std::array<std::uint8_t, N>& APart) {
  AOut.insert(AOut.end(), APart.begin(), APart.end());
}

// Taken from TKey, so the key ranges below follow the key's size.
constexpr std::size_t kKeySize = std::tuple_size_v<TKey>;
constexpr std::size_t kCrcSize = 2;

// Body positions of the fields that hold keys, as the builders below lay them out.
constexpr std::size_t kLoadKeyKeyPos = 2;      // A1, key type, key
constexpr std::size_t kPercoKeyPos = 1;        // 51, key, block, offset, size, byte order
// One command byte, one layout byte, 4 emitent, 2 emission and 4 value bytes put the factory key
// at 12. This holds only while Req_IssueCard appends in that order.
constexpr std::size_t kIssueKeyPos = 12;       // A7, layout, emitent 4, emission 2, value 4, key
constexpr std::size_t kWriteDataPos = 3;       // A3, block, key type, data
constexpr std::size_t kReadAnswerDataPos = 3;  // answer to A2: A2, status word, data

using TPositions = std::vector<std::size_t>;

void AddRange(TPositions& AOut, std::size_t AFirst, std::size_t ACount, std::size_t ABodySize) {
  // Stops at ABodySize, so a body cut short yields only the positions it actually has.
  for (std::size_t i = AFirst; i < AFirst + ACount && i < ABodySize; ++i)
    AOut.push_back(i);
}

// Walks the trailer bytes from ADataPos and keeps those IsTrailerKeyByte marks, skipping the
// access bytes between the keys. It stops at the body's end.
void AddTrailerKeys(TPositions& AOut, std::size_t ADataPos, std::size_t ABodySize) {
  for (std::size_t i = 0; i < kTrailerSize && ADataPos + i < ABodySize; ++i)
    if (IsTrailerKeyByte(i))
      AOut.push_back(ADataPos + i);
}

// Sorted, each position once.
TPositions Sorted(TPositions APositions) {
  std::sort(APositions.begin(), APositions.end());
  // std::unique removes only adjacent duplicates, hence the sort first. The CRC range can overlap
  // key positions in a short body; for example, a 4-byte load-key body marks 2 and 3 twice.
  APositions.erase(std::unique(APositions.begin(), APositions.end()), APositions.end());
  return APositions;
}

}  // namespace

TPositions SecretRequestBytes(const Bytes& ARequestBody) {
  TPositions out;
  const std::size_t size = ARequestBody.size();
  // A body shorter than two bytes has neither a block number nor a key byte.
  if (size < 2)
    return out;
  switch (ARequestBody[0]) {
    case kCmdLoadKey:
      AddRange(out, kLoadKeyKeyPos, kKeySize, size);
      break;
    case kCmdSetupPerco:
      AddRange(out, kPercoKeyPos, kKeySize, size);
      break;
    case kCmdIssueCard:
      AddRange(out, kIssueKeyPos, kKeySize, size);
      break;
    case kCmdWriteBlock:
      // A write to a data block carries no key; only trailer writes are masked.
      if (IsTrailerBlock(ARequestBody[1]))
        AddTrailerKeys(out, kWriteDataPos, size);
      break;
    default:
      break;
  }
  // A request frame is whole: its CRC is its last two bytes.
  if (!out.empty())
    AddRange(out, size - std::min(size, kCrcSize), kCrcSize, size);
  return Sorted(std::move(out));
}

bool AnswerMayCarryKeys(const Bytes& ARequestBody) {
  return ARequestBody.size() >= 2 && ARequestBody[0] == kCmdReadBlock &&
         IsTrailerBlock(ARequestBody[1]);
}

// Within the trailer only key bytes are marked. Every byte past the trailer (the CRC and anything
// received later) is marked without a check, so the access bytes are the only unmarked data.
TPositions SecretAnswerBytes(const Bytes& ARequestBody, const Bytes& AAnswerBody) {
  TPositions out;
  if (!AnswerMayCarryKeys(ARequestBody))
    return out;
  // Everything after the status word but the access bytes: the keys, the CRC, and whatever
  // the received bytes hold beyond the frame (a repeated or late answer would carry keys too).
  for (std::size_t i = kReadAnswerDataPos; i < AAnswerBody.size(); ++i)
    if (i - kReadAnswerDataPos >= kTrailerSize || IsTrailerKeyByte(i - kReadAnswerDataPos))
      out.push_back(i);
  return out;
}

Bytes TBuilder::Req_GetVerInfo() {
  return Cmd(kCmdGetVerInfo);
}
Bytes TBuilder::Req_GetStatus() {
  return Cmd(kCmdGetStatus);
}
Bytes TBuilder::Req_GetCardType() {
  return Cmd(kCmdGetCardType);
}
Bytes TBuilder::Req_GetKirenCard() {
  return Cmd(kCmdGetKirenCard);
}
Bytes TBuilder::Req_ReadKirenCard() {
  return Cmd(kCmdReadKirenCard);
}
Bytes TBuilder::Req_ClearCard() {
  return Cmd(kCmdClearCard);
}
Bytes TBuilder::Req_GetConfig() {
  return Cmd(kCmdGetConfig);
}

Bytes TBuilder::Req_IssueCard(const TIssueRequest& ARequest) {
  const TCardLayout* layout = FindCardLayout(ARequest.Layout);
  // Layouts without a value get four 00 bytes. A value layout, or a Layout that FindCardLayout
  // does not know, gets FF FF FF FF.
  const Bytes value(4, layout && !layout->HasValue ? 0x00 : 0xFF);
  // Only the low byte of Layout is sent.
  Bytes req = Cmd(kCmdIssueCard, static_cast<std::uint8_t>(ARequest.Layout & 0xFF));
  AppendLE(req, ARequest.Emitent, kEmitentBytes);
  AppendLE(req, ARequest.Emission, kEmissionBytes);
  Append(req, value);
  // The factory key lands at kIssueKeyPos only because the earlier fields keep this order and
  // size.
  Append(req, ARequest.FactoryKey);
  Append(req, ARequest.UserData);
  return req;
}

Bytes TBuilder::Req_IssueCard(int AType, const std::string& ACodeEmitent,
                              const std::string& ACodeEmission, const std::string& AFactoryKey,
                              const std::string& AUserData) {
  return Req_IssueCard(
      IssueRequestOfTexts(AType, ACodeEmitent, ACodeEmission, AFactoryKey, AUserData));
}

TIssueRequest TBuilder::IssueRequestOfTexts(int AType, const std::string& ACodeEmitent,
                                            const std::string& ACodeEmission,
                                            const std::string& AFactoryKey,
                                            const std::string& AUserData) {
  TIssueRequest request;
  request.Layout = AType;
  Bytes emitent, emission, factoryKey;
  // An empty or invalid emitent or emission falls back to zero bytes with a warning, so both
  // fields are always filled. The factory key must be exactly six hex bytes, or else it becomes
  // six FF bytes.
  ParamToBytes(ACodeEmitent, Bytes(kEmitentBytes, 0x00), "Код эмитента", emitent, false,
               kEmitentBytes);
  ParamToBytes(ACodeEmission, Bytes(kEmissionBytes, 0x00), "Код эмиссии", emission, false,
               kEmissionBytes);
  ParamToBytes(AFactoryKey, Bytes(6, 0xFF), "Заводской ключ", factoryKey, true, 6);
  // Read little-endian, the same order in which AppendLE writes them back.
  request.Emitent = LittleEndianOf(emitent);
  // The emission field has kEmissionBytes bytes, but only the low 16 bits are kept.
  request.Emission = static_cast<std::uint16_t>(LittleEndianOf(emission));
  std::copy(factoryKey.begin(), factoryKey.end(), request.FactoryKey.begin());
  // The temporary copy of the key is wiped as soon as it is in the request.
  SecureWipe(factoryKey);
  // Unlike the other texts, bad user data throws std::invalid_argument instead of falling back.
  request.UserData = UserDataToBytes(AUserData);
  return request;
}

Bytes TBuilder::Req_LoadKey(std::uint8_t AKeyType, const TKey& AKey) {
  Bytes req = Cmd(kCmdLoadKey, AKeyType);
  Append(req, AKey);
  return req;
}

Bytes TBuilder::Req_ReadBlock(std::uint8_t ABlockNo, std::uint8_t AKeyType) {
  return {kCmdReadBlock, ABlockNo, AKeyType};
}

Bytes TBuilder::Req_WriteBlock(std::uint8_t ABlockNo, std::uint8_t AKeyType, const TBlock& AData) {
  Bytes req{kCmdWriteBlock, ABlockNo, AKeyType};
  Append(req, AData);
  return req;
}

Bytes TBuilder::Req_SetupMode(std::uint8_t AMode) {
  return Cmd(kCmdSetupMode, AMode);
}

Bytes TBuilder::Req_SetupSorvelMode(std::uint8_t AMode) {
  return Cmd(kCmdSetupSorvelMode, AMode);
}

Bytes TBuilder::Req_SetupPerco(const TPercoPars& APercoPars) {
  Bytes req = Cmd(kCmdSetupPerco);
  Append(req, APercoPars.key);
  // The payload order must match kPercoKeyPos: the key from byte 1, then block, offset, size and
  // byte order.
  for (std::uint8_t b : {APercoPars.blockNo, APercoPars.offset, APercoPars.size, APercoPars.lbs})
    req.push_back(b);
  return req;
}

Bytes TBuilder::UserDataToBytes(const std::string& AText) {
  if (auto bytes = IssueUserData(AText))
    return *bytes;
  // Reached only when the whole text fails. Two-character pairs are scanned to name the first
  // failing one, and pair stays empty if each pair passes on its own.
  std::string pair;  // the first pair that is not hexadecimal
  for (std::size_t i = 0; i < AText.size() && pair.empty(); i += 2)
    if (!IssueUserData(AText.substr(i, 2)))
      pair = AText.substr(i, 2);
  throw std::invalid_argument("Недопустимые пользовательские данные: \"" + AText + "\" (\"" + pair +
                              "\" не является шестнадцатеричным числом)");
}

void TBuilder::ParamToBytes(const std::string& AText, const Bytes& ADefault,
                            const std::string& AParamName, Bytes& AResult, bool AIsHex,
                            std::uint8_t ASize) {
  // Cleared first, so an invalid text with an empty ADefault leaves AResult empty and gives no
  // warning.
  AResult.clear();
  bool ok = false;
  if (!AText.empty()) {
    if (AIsHex) {
      Bytes bytes;
      // Hex input must decode to exactly ASize bytes; a shorter or longer value is replaced by the
      // default.
      ok = HexStrToBytes(AText, bytes) && bytes.size() == ASize;
      if (ok)
        AResult = bytes;
    } else if (auto bytes = IssueCodeBytes(AText, ASize)) {
      AResult = std::move(*bytes);
      ok = true;
    }
  }
  if (ok || ADefault.empty())
    return;
  MsgWarning("Недопустимое значение: \"" + AText + "\" для параметра: \"" + AParamName +
             "\"\r\nИспользуется значение по умолчанию");
  AResult = ADefault;
}

}  // namespace kiren
