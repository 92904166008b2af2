/*
 * Carries out each queued device action by calling the matching TProtocol request and leaving the
 * result in FErrCode, which Execute also returns. CheckStatus adds the card status word to that
 * result: a call that succeeded but reports a status error ends with kResStatusError. Every block
 * action goes through TAcBaseBlock::Execute, which loads the key first; the read or write runs
 * only after that load succeeds. A card-code write builds its data block when it is constructed.
 * Execute then writes that block and afterwards the sector trailer, using the same key value and
 * key type for both.
 */
#include "worker/actions.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "protocol/verification.h"

namespace kiren {

namespace {

// Bytes of the number form of the card code.
constexpr int kNumberCodeSize = 5;

}  // namespace

TThAction::TThAction(TOnActionDone AOnDone) : FOnDone(std::move(AOnDone)) {}

void TThAction::CheckStatus() {
  // Only a result that is still kResOk is turned into a status error, so an error code that is
  // already set is kept.
  if (FErrCode == kResOk && FStatus.HasError())
    FErrCode = kResStatusError;
}

std::string ActionErrorText(const TThAction& AAction) {
  std::string text;
  const int code = AAction.ErrCode();
  // kResStatusError gets no number, so its text comes only from the status below. Any other code
  // gets a number, and status text is appended in brackets.
  if (code != kResOk && code != kResStatusError)
    text = "Ошибка " + std::to_string(code);
  if (AAction.Status().HasError()) {
    if (text.empty())
      text = "Ошибка: " + AAction.Status().Error();
    else
      text += " (" + AAction.Status().Error() + ")";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------

TAcPercoStt::TAcPercoStt(const TPercoPars& APars, TOnActionDone AOnDone)
    : TThAction(std::move(AOnDone)), FPars(APars) {}

int TAcPercoStt::Execute(TProtocol& AProto) {
  FErrCode = AProto.SetupPerco(FPars, FStatus);
  CheckStatus();
  return FErrCode;
}

// ---------------------------------------------------------------------------------------------

TAcBaseBlock::TAcBaseBlock(std::uint8_t ABlockNo, std::uint8_t AKeyType, const TKey& AKey,
                           TOnActionDone AOnDone)
    : TThAction(std::move(AOnDone)), FBlockNo(ABlockNo), FKeyType(AKeyType), FKey(AKey) {}

TAcBaseBlock::~TAcBaseBlock() {
  SecureWipe(FKey);
  SecureWipe(FData);
}

int TAcBaseBlock::Execute(TProtocol& AProto) {
  FErrCode = AProto.LoadKey(FKeyType, FKey, FStatus);
  return FErrCode;
}

int TAcReadBlock::Execute(TProtocol& AProto) {
  // A failed key load ends the action before the card is touched, and FErrCode already holds the
  // code from that load.
  if (TAcBaseBlock::Execute(AProto) != kResOk)
    return FErrCode;
  FErrCode = AProto.ReadBlock(FBlockNo, FKeyType, FStatus, FData);
  CheckStatus();
  return FErrCode;
}

TAcWriteBlock::TAcWriteBlock(std::uint8_t ABlockNo, const TBlock& AData, std::uint8_t AKeyType,
                             const TKey& AKey, TOnActionDone AOnDone)
    : TAcBaseBlock(ABlockNo, AKeyType, AKey, std::move(AOnDone)) {
  FData = AData;
}

int TAcWriteBlock::Execute(TProtocol& AProto) {
  // As in the read, the write runs only after the key load succeeds.
  if (TAcBaseBlock::Execute(AProto) != kResOk)
    return FErrCode;
  FErrCode = AProto.WriteBlock(FBlockNo, FData, FKeyType, FStatus);
  CheckStatus();
  return FErrCode;
}

// ---------------------------------------------------------------------------------------------

TAcWriteCardCode::TAcWriteCardCode(std::uint8_t ABlockNo, std::uint8_t AOffset,
                                   const Bytes& ACardCode, const TKeyList& AKeys,
                                   TOnActionDone AOnDone)
    : TAcWriteBlock(ABlockNo, CodeBlock(AOffset, ACardCode), kKeyTypeB, AKeys.oldKeyB,
                    std::move(AOnDone)),
      FKeys(AKeys) {}

TAcWriteCardCode::TAcWriteCardCode(std::uint8_t ABlockNo, std::uint8_t AOffset,
                                   std::uint64_t ACardCode, const TKeyList& AKeys,
                                   TOnActionDone AOnDone)
    : TAcWriteBlock(ABlockNo, CodeBlock(AOffset, ACardCode), kKeyTypeB, AKeys.oldKeyB,
                    std::move(AOnDone)),
      FKeys(AKeys) {}

TBlock TAcWriteCardCode::CodeBlock(std::uint8_t AOffset, const Bytes& ACardCode) {
  if (ACardCode.size() > kMaxEmissionSize)
    throw std::invalid_argument("Слишком длинный код карты");
  // The code must fit entirely inside the block when it starts at AOffset; the bytes around it
  // stay zero.
  if (AOffset + ACardCode.size() > std::tuple_size_v<TBlock>)
    throw std::invalid_argument("Недопустимая комбинация смещения и кода карты");
  TBlock block{};
  std::copy(ACardCode.begin(), ACardCode.end(), block.begin() + AOffset);
  return block;
}

TBlock TAcWriteCardCode::CodeBlock(std::uint8_t AOffset, std::uint64_t ACardCode) {
  TBlock block{};
  // Positions beyond the block are dropped; callers keep AOffset at most 11.
  for (int i = 0; i < kNumberCodeSize; ++i) {
    const std::size_t pos = AOffset + static_cast<std::size_t>(i);
    // The bytes come out most significant first. For example, ACardCode 0x0102030405 at offset 2
    // fills bytes 2 to 6 with 01 02 03 04 05. Bits above the low 40 are dropped.
    const int shift = 8 * (kNumberCodeSize - 1 - i);
    if (pos < block.size())
      block[pos] = static_cast<std::uint8_t>(ACardCode >> shift);
  }
  return block;
}

int TAcWriteCardCode::WriteStep(TProtocol& AProto) {
  return TAcWriteBlock::Execute(AProto);
}

int TAcWriteCardCode::Execute(TProtocol& AProto) {
  if (WriteCodeBlock(AProto) != kResOk)
    return FErrCode;
  return WriteTrailer(AProto);
}

int TAcWriteCardCode::WriteCodeBlock(TProtocol& AProto) {
  // The old key B value authenticates both writes: first as key A, and when the card rejects
  // that (a card that already carries new keys), as key B.
  FKeyType = kKeyTypeA;
  int err = WriteStep(AProto);
  // Only a status error gets the second try. A key-load or port error is returned as it is, and
  // WriteStep loads the key again with the new key type.
  if (err == kResStatusError) {
    FKeyType = kKeyTypeB;
    err = WriteStep(AProto);
  }
  return err;
}

int TAcWriteCardCode::WriteTrailer(TProtocol& AProto) {
  TBlock trailer{};
  // The trailer holds the new key A, then kCodeTrailerAccess, then the new key B, with any
  // remaining bytes left at zero.
  auto pos = std::copy(FKeys.KeyA.begin(), FKeys.KeyA.end(), trailer.begin());
  pos = std::copy(kCodeTrailerAccess.begin(), kCodeTrailerAccess.end(), pos);
  std::copy(FKeys.KeyB.begin(), FKeys.KeyB.end(), pos);
  FData = trailer;
  int startBlock = 0;
  int endBlock = 0;
  // The trailer is the last block of the sector that holds the code block. FKeyType keeps the type
  // that authenticated the code block, and BlockData now shows the trailer.
  TProtocol::GetSectorRange(TProtocol::GetSector(FBlockNo), startBlock, endBlock);
  FBlockNo = static_cast<std::uint8_t>(endBlock);
  return WriteStep(AProto);
}

// ---------------------------------------------------------------------------------------------

int TAcClearCard::Execute(TProtocol& AProto) {
  // ClearCard reports only through FErrCode and leaves FStatus alone, so CheckStatus is not
  // called.
  AProto.ClearCard(FErrCode);
  return FErrCode;
}

TAcIssueCard::TAcIssueCard(const TIssueRequest& ARequest, TOnActionDone AOnDone)
    : TThAction(std::move(AOnDone)), FRequest(ARequest) {}

int TAcIssueCard::Execute(TProtocol& AProto) {
  // A card is always cleared before issuing; the clearing result does not count.
  AProto.ClearCard(FErrCode);
  FErrCode = AProto.IssueCard(FRequest, FStatus);
  CheckStatus();
  return FErrCode;
}

TAcSetupMode::TAcSetupMode(std::uint8_t AMode, TOnActionDone AOnDone)
    : TThAction(std::move(AOnDone)), FMode(AMode) {}

int TAcSetupMode::Execute(TProtocol& AProto) {
  // The result is FErrCode and FAnswer only; the status word is not checked.
  FErrCode = AProto.SetupMode(FMode, FAnswer);
  return FErrCode;
}

int TAcSetupEmissionPrior::Execute(TProtocol& AProto) {
  FErrCode = AProto.SetupEmissionPrior(FMode, FAnswer);
  return FErrCode;
}

int TAcReadConfig::Execute(TProtocol& AProto) {
  FErrCode = AProto.GetConfig(FConfig);
  return FErrCode;
}

}  // namespace kiren
