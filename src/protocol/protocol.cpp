/*
 * Implements the reader's commands on top of one exchange procedure. Every command goes through
 * SendCmd, which builds the request, exchanges it, checks that the answer carries the same command
 * byte and hands the payload to a decoder. SendFor has the decoder fill a fresh value and then
 * copies it to the caller, whatever the result. SendForStatus and DecodeStatusWord handle answers
 * that are a bare status word. Decoders return the result codes declared in protocol.h.
 */
#include "protocol/protocol.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "base/codepage.h"
#include "base/text_utils.h"
#include "protocol/frame.h"
#include "protocol/sectors.h"

namespace kiren {

namespace {

// Status word (2), card type (2), SAK (1), UID size (1) and at least four UID bytes.
constexpr std::size_t kCardInfoMinSize = 10;
// A status word followed by one whole block.
constexpr std::size_t kBlockAnswerSize = 2 + std::tuple_size_v<TBlock>;

TStatus StatusAt(const Bytes& AData) {
  // The status word is the first two payload bytes, big-endian; callers check the size first.
  return TStatus(TParser::_GetWord(AData.data()));
}

// An answer that is exactly a status word.
int DecodeStatusWord(const Bytes& AData, TStatus& AStatus) {
  if (AData.size() != 2)
    return kResBadAnswer;
  AStatus = StatusAt(AData);
  return kResOk;
}

std::vector<std::string> Split(const std::string& AText, char ADelimiter) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Each delimiter ends one part, so "a;;b" gives a, empty, b. A trailing delimiter gives an empty
  // last part, and an empty text gives one empty part.
  for (std::size_t at; (at = AText.find(ADelimiter, from)) != std::string::npos; from = at + 1)
    parts.push_back(AText.substr(from, at - from));
  parts.push_back(AText.substr(from));
  return parts;
}

// "key:v1,v2,...;key:..." -> dictionary. An item without a colon gives its key an empty list.
TConfig ParseConfig(const std::string& AText) {
  TConfig config;
  for (const std::string& item : Split(AText, ';')) {
    // Skips the empty parts that doubled or trailing semicolons leave.
    if (item.empty())
      continue;
    const std::vector<std::string> fields = Split(item, ':');
    std::int32_t key = 0;
    if (!TryStrToInt(fields[0], key))
      throw std::invalid_argument("Неверный ключ в конфигурации: \"" + fields[0] + "\"");
    std::vector<std::string> values;
    // Only the text between the first and second colon is read as values; anything after a second
    // colon is ignored.
    if (fields.size() > 1)
      values = Split(fields[1], ',');
    // The key is cut to its low byte, so 1 and 257 collide and are reported as a duplicate.
    if (!config.emplace(static_cast<std::uint8_t>(key & 0xFF), std::move(values)).second)
      throw std::invalid_argument("Повторяющийся ключ в конфигурации: \"" + fields[0] + "\"");
  }
  return config;
}

}  // namespace

TProtocol::TProtocol(TWriteReadProc AWriteReadProc) : FWriteReadProc(std::move(AWriteReadProc)) {
  if (!FWriteReadProc)
    throw std::invalid_argument("TProtocol: no exchange procedure");
}

int TProtocol::SendCmd(std::uint8_t ACmd, const TRequestProc& AReq, const TParseProc& AParse) {
  const Bytes req = AReq();
  std::uint8_t answerCmd = 0;
  Bytes data;
  // A failed exchange returns its own code (2, 3 or 4) before the answer is looked at.
  const int err = FWriteReadProc(req, answerCmd, data);
  if (err != kResOk)
    return err;
  // An answer to another command is rejected with 1 and is never decoded.
  if (answerCmd != ACmd)
    return kResWrongCommand;
  return AParse(data);
}

template <typename T, typename TDecode>
int TProtocol::SendFor(std::uint8_t ACmd, const TRequestProc& AReq, T& AOut, TDecode ADecode) {
  // The value starts value-initialized, and AOut is overwritten on every result, so a failure
  // hands the caller a fresh T or what the decoder set before failing.
  T value{};
  const int res =
      SendCmd(ACmd, AReq, TParseProc([&](const Bytes& AData) { return ADecode(AData, value); }));
  AOut = std::move(value);
  return res;
}

int TProtocol::SendForStatus(std::uint8_t ACmd, const TRequestProc& AReq, TStatus& Status) {
  return SendFor(ACmd, AReq, Status, [](const Bytes& AData, TStatus& AStatus) {
    // A too-long answer still yields its status word but fails with 4, while a one-byte answer
    // leaves Status fresh.
    if (AData.size() >= 2)
      AStatus = StatusAt(AData);
    return AData.size() == 2 ? kResOk : kResBadAnswer;
  });
}

int TProtocol::GetVer(std::string& VerInfo) {
  return SendFor(kCmdGetVerInfo, TBuilder::Req_GetVerInfo, VerInfo,
                 [](const Bytes& AData, std::string& AText) {
                   AText = AnsiZToUtf8(AData);
                   return kResOk;
                 });
}

int TProtocol::GetStatus(TStatus& Status) {
  // Unlike SendForStatus, DecodeStatusWord leaves Status fresh for an answer of any length other
  // than two.
  return SendFor(kCmdGetStatus, TBuilder::Req_GetStatus, Status, DecodeStatusWord);
}

// A card answer whose UID size promises more bytes than arrived is rejected with 4 like any
// other short answer; the record then stays cleared.
int TProtocol::GetCardInfo(TCardInfo& CardInfo) {
  return SendFor(kCmdGetCardType, TBuilder::Req_GetCardType, CardInfo,
                 [](const Bytes& AData, TCardInfo& AInfo) {
                   if (AData.size() < 2)
                     return kResBadAnswer;
                   const TStatus status = StatusAt(AData);
                   // With no card, only the status word is taken, and the other fields stay fresh.
                   if (!status.CardPresent()) {
                     AInfo.status = status;
                     return kResOk;
                   }
                   if (AData.size() < kCardInfoMinSize)
                     return kResBadAnswer;
                   const std::uint8_t* p = AData.data() + 2;
                   const std::uint16_t type = TParser::GetWord(p);
                   const std::uint8_t sak = TParser::GetByte(p);
                   const std::uint8_t uidSize = TParser::GetByte(p);
                   // The UID must fit both the record and the answer's 6 header bytes plus
                   // uidSize; for example, uidSize 7 needs at least 13 bytes. Fields are assigned
                   // only after this check, so a rejected answer leaves the whole record fresh.
                   if (uidSize > TCardInfo::kMaxUIDSize || 6u + uidSize > AData.size())
                     return kResBadAnswer;
                   AInfo.status = status;
                   AInfo.type_ = type;
                   AInfo.SAK = sak;
                   AInfo.UIDSize = uidSize;
                   TParser::GetBuf(p, AInfo.UID.data(), uidSize);
                   return kResOk;
                 });
}

int TProtocol::GetKirenCard(TKirenCardEx& CardInfo) {
  return SendFor(kCmdGetKirenCard, TBuilder::Req_GetKirenCard, CardInfo,
                 [](const Bytes& AData, TKirenCardEx& ACard) {
                   // Answers shorter than the fixed part are rejected before LoadFromBuf sees
                   // them.
                   if (AData.size() < std::size_t(TKirenCardEx::FixedSize()))
                     return kResBadAnswer;
                   ACard.LoadFromBuf(AData);
                   return kResOk;
                 });
}

int TProtocol::GetKirenCard(TKirenCard& CardInfo) {
  return SendFor(kCmdReadKirenCard, TBuilder::Req_ReadKirenCard, CardInfo,
                 [](const Bytes& AData, TKirenCard& ACard) {
                   const std::size_t n = AData.size();
                   // Accepts 5, 10 and so on up to kSize bytes; a shorter answer fills the front
                   // of data, and the rest keeps the fresh record's contents.
                   if (n == 0 || n > TKirenCard::kSize || n % 5 != 0)
                     return kResBadAnswer;
                   std::copy(AData.begin(), AData.end(), ACard.data.begin());
                   return kResOk;
                 });
}

void TProtocol::ClearCard(int& ErrCode) {
  ErrCode = SendCmd(kCmdClearCard, TBuilder::Req_ClearCard, [](const Bytes& AData) {
    // The single answer byte is mapped as follows: 0 means nothing to clear (8), 1..7 means
    // success, and any other value or answer length means not executed (5).
    if (AData.size() != 1)
      return kResNotExecuted;
    if (AData[0] == 0)
      return kResNothingToDo;
    if (AData[0] <= 7)
      return kResOk;
    return kResNotExecuted;
  });
}

int TProtocol::GetConfig(TConfig& Config) {
  TConfig decoded;
  // Decodes into a local map so that a ParseConfig exception, which passes through SendCmd, leaves
  // Config untouched.
  const int res = SendCmd(kCmdGetConfig, TBuilder::Req_GetConfig, [&](const Bytes& AData) {
    if (AData.empty())
      return kResNothingToDo;
    decoded = ParseConfig(AnsiZToUtf8(AData));
    return kResOk;
  });
  // A failed exchange or an empty payload (8) leaves decoded empty, so nothing is merged; decoded
  // keys replace existing ones.
  for (auto& [key, values] : decoded)
    Config[key] = std::move(values);
  return res;
}

int TProtocol::IssueCard(const TIssueRequest& ARequest, TStatus& Status) {
  Status = TStatus();
  return SendForStatus(
      kCmdIssueCard, [&] { return TBuilder::Req_IssueCard(ARequest); }, Status);
}

int TProtocol::IssueCard(int AType, const std::string& ACodeEmitent,
                         const std::string& ACodeEmission, const std::string& AFactoryKey,
                         const std::string& AUserData, TStatus& Status) {
  // Resetting first keeps Status fresh even if IssueRequestOfTexts throws before anything is sent.
  Status = TStatus();
  return IssueCard(
      TBuilder::IssueRequestOfTexts(AType, ACodeEmitent, ACodeEmission, AFactoryKey, AUserData),
      Status);
}

int TProtocol::LoadKey(std::uint8_t AKeyType, const TKey& AKey, TStatus& Status) {
  return SendForStatus(
      kCmdLoadKey, [&] { return TBuilder::Req_LoadKey(AKeyType, AKey); }, Status);
}

int TProtocol::ReadBlock(std::uint8_t ABlockNo, std::uint8_t AKeyType, TStatus& Status,
                         TBlock& AData) {
  // Status and AData are assigned from these locals on every result, so they are fresh after a
  // failed exchange.
  TStatus status;
  TBlock block{};
  const int res = SendCmd(
      kCmdReadBlock, [&] { return TBuilder::Req_ReadBlock(ABlockNo, AKeyType); },
      [&](const Bytes& AAnswer) {
        if (AAnswer.size() < 2)
          return kResBadAnswer;
        status = StatusAt(AAnswer);
        // An answer with a status word but shorter than a status word plus a block still returns 0
        // with a zeroed block, so the caller must judge by Status.
        if (AAnswer.size() >= kBlockAnswerSize)
          std::copy_n(AAnswer.begin() + 2, block.size(), block.begin());
        return kResOk;
      });
  Status = status;
  AData = block;
  return res;
}

int TProtocol::WriteBlock(std::uint8_t ABlockNo, const TBlock& AData, std::uint8_t AKeyType,
                          TStatus& Status) {
  return SendForStatus(
      kCmdWriteBlock, [&] { return TBuilder::Req_WriteBlock(ABlockNo, AKeyType, AData); }, Status);
}

int TProtocol::SetupMode(std::uint8_t AMode, std::uint8_t& AAnswer) {
  return SendFor(
      kCmdSetupMode, [&] { return TBuilder::Req_SetupMode(AMode); }, AAnswer,
      [](const Bytes& AData, std::uint8_t& AAnswerByte) {
        // Exactly one byte is expected, and it is copied to AAnswer as is.
        if (AData.size() != 1)
          return kResBadAnswer;
        AAnswerByte = AData[0];
        return kResOk;
      });
}

int TProtocol::SetupPerco(const TPercoPars& AStt, TStatus& Status) {
  return SendFor(
      kCmdSetupPerco, [&] { return TBuilder::Req_SetupPerco(AStt); }, Status, DecodeStatusWord);
}

int TProtocol::SetupEmissionPrior(std::uint8_t AMode, std::uint8_t& AAnswer) {
  return SendFor(
      kCmdSetupSorvelMode, [&] { return TBuilder::Req_SetupSorvelMode(AMode); }, AAnswer,
      [](const Bytes& AData, std::uint8_t& AAnswerByte) {
        if (AData.size() != 3)
          return kResBadAnswer;
        // The OR is 1 only for 00 01, 01 00 or 01 01; any other pair gives 6 and leaves AAnswer
        // fresh.
        if ((AData[1] | AData[2]) != 1)
          return kResRefused;
        AAnswerByte = AData[0];
        return kResOk;
      });
}

int TProtocol::GetSector(int ABlockNo) {
  return SectorOf(ABlockNo);
}

void TProtocol::GetSectorRange(int ASector, int& AStartBlock, int& AEndBlock) {
  AStartBlock = SectorFirstBlock(ASector);
  AEndBlock = SectorTrailer(ASector);
}

int TProtocol::GetTBlock(int ABlockNo) {
  return TrailerOfBlock(ABlockNo);
}

}  // namespace kiren
