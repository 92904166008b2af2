#include "worker/verify_actions.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kiren {

namespace {

// A failure after which the reader is not asked anything more: it does not answer, or the
// port is broken.
bool ReaderLost(int AErrCode) {
  return AErrCode == kResPortFailure || AErrCode == kResTimeout;
}

}  // namespace

TBlockRead ReadBlockWithKey(TProtocol& AProto, std::uint8_t ABlockNo, std::uint8_t AKeyType,
                            const TKey& AKey) {
  TBlockRead read;
  read.ErrCode = AProto.LoadKey(AKeyType, AKey, read.Status);
  if (read.ErrCode == kResOk && !read.Status.HasError())
    read.ErrCode = AProto.ReadBlock(ABlockNo, AKeyType, read.Status, read.Data);
  if (read.ErrCode == kResOk && read.Status.HasError())
    read.ErrCode = kResStatusError;
  return read;
}

TBlockRead ReadBlockWithKeyA(TProtocol& AProto, std::uint8_t ABlockNo, const TKey& AKey) {
  return ReadBlockWithKey(AProto, ABlockNo, kKeyTypeA, AKey);
}

int ReadCardRecord(TProtocol& AProto, bool AOlderRead, TCardRecord& ARecord) {
  if (AOlderRead)
    return AProto.GetKirenCard(ARecord.emplace<TKirenCard>());
  return AProto.GetKirenCard(ARecord.emplace<TKirenCardEx>());
}

TContentRead ReadReportedCard(TProtocol& AProto, const TReaderState& AState) {
  TContentRead read;
  TCardRecord record;
  read.ErrCode = ReadCardRecord(AProto, AState.UsedWiegand, record);
  if (read.ErrCode != kResOk)
    return read;
  if (const auto* card = std::get_if<TKirenCard>(&record))
    read.Card = ReportedCard(*card, AState.CodeSize);
  else
    read.Card = ReportedCard(std::get<TKirenCardEx>(record));
  return read;
}

std::optional<TEmissionView> ReaderEmission(TProtocol& AProto, const TReaderState& AState,
                                            const std::optional<TPercoPars>& AKnown) {
  const std::optional<TPercoPars>& written = AState.LastPars ? AState.LastPars : AKnown;
  if (Capabilities(AState.DevInfo).ReadConfig) {
    TConfig config;
    int err = kResNotExecuted;
    try {
      err = AProto.GetConfig(config);
    } catch (const std::invalid_argument&) {
      // A malformed configuration tells nothing; the written parameters may.
    }
    if (err == kResOk) {
      if (auto view = EmissionFromConfig(config)) {
        if (written)
          view->Key = written->key;
        return view;
      }
    }
  }
  if (written)
    return EmissionFromPars(*written);
  return std::nullopt;
}

// ---- Binding ---------------------------------------------------------------------------------

void TCardCheck::BindTo(const std::string& AUid, const std::string& AType) {
  FBinding.Uid = AUid;
  FBinding.Type = AType;
}

void TCardCheck::AddBindingFinding(TFindingKind AKind, int ABlock, std::int64_t AFound) {
  const TFinding finding{.Kind = AKind,
                         .Block = ABlock,
                         .Found = AFound,
                         .Uid = FBinding.Uid,
                         .OtherUid = FBinding.OtherUid,
                         .WrittenUid = FBinding.WrittenUid};
  if (std::find(FBinding.Findings.begin(), FBinding.Findings.end(), finding) ==
      FBinding.Findings.end())
    FBinding.Findings.push_back(finding);
}

TContentRead TCardCheck::ReadContent(TProtocol& AProto) {
  TContentRead read = ReadReportedCard(AProto, FReader);
  if (read.ErrCode != kResOk)
    return read;
  FReported = read.Card;
  // Only the 0x55 answer names the card; a 4-byte UID lies right-aligned in its field.
  // Only a card not named yet is news; one an identity answer named is told by that step.
  if (!read.Card.Uid.empty() && !FBinding.Uid.empty() && read.Card.Uid != FBinding.Uid &&
      read.Card.Uid != FBinding.OtherUid) {
    FBinding.OtherUid = read.Card.Uid;
    AddBindingFinding(TFindingKind::OtherCardInContent);
  }
  return read;
}

TCardCheck::TField TCardCheck::AskIdentity(TProtocol& AProto, int& AErr) {
  TCardInfo info;
  AErr = AProto.GetCardInfo(info);
  if (AErr != kResOk)
    return TField::Failed;
  if (!info.status.CardPresent())
    return TField::NoCard;
  FBinding.Field = info;
  if (FBinding.Uid.empty()) {
    FBinding.Uid = info.UIDStr();
    FBinding.Type = info.CardType();
  }
  if (info.UIDStr() == FBinding.Uid)
    return TField::Bound;
  FBinding.OtherUid = info.UIDStr();
  return TField::Other;
}

bool TCardCheck::BoundCardHere(TProtocol& AProto, int& AErr) {
  const std::string wanted = FBinding.Uid;
  switch (AskIdentity(AProto, AErr)) {
    case TField::Bound:
      return true;
    case TField::Failed:
      return false;
    case TField::NoCard:
      FBinding.Findings = {{.Kind = TFindingKind::BoundCardAbsent, .Uid = wanted}};
      break;
    case TField::Other:
      FBinding.Findings = {{.Kind = TFindingKind::OtherCardBeforeWrite,
                            .Uid = wanted,
                            .OtherUid = FBinding.OtherUid}};
      ReadContent(AProto);  // for the card panel: the card now in the field
      break;
  }
  FBinding.StoppedBeforeWrite = true;
  AErr = kResOtherCard;
  return false;
}

void TCardCheck::NoteWritten(const std::string& AUid, const std::string& AType) {
  FBinding.WrittenUid = AUid.empty() ? FBinding.Uid : AUid;
  FBinding.WrittenType = AUid.empty() ? FBinding.Type : AType;
}

void TCardCheck::ApplyBinding() {
  if (FBinding.OtherUid.empty() || FBinding.StoppedBeforeWrite)
    return;
  FCheck.Outcome = TCheckOutcome::OtherCard;
  FCheck.Findings.insert(FCheck.Findings.begin(), FBinding.Findings.begin(),
                         FBinding.Findings.end());
  FCheck.Advice = {.Kind = TAdviceKind::CheckBothCards,
                   .Uid = FBinding.WrittenUid,
                   .OtherUid = FBinding.OtherUid};
}

// ---------------------------------------------------------------------------------------------

TAcWriteCardCodeChecked::TAcWriteCardCodeChecked(std::uint8_t ABlockNo, std::uint8_t AOffset,
                                                 const Bytes& ACardCode, const TKeyList& AKeys,
                                                 TOnActionDone AOnDone,
                                                 std::optional<TPercoPars> AKnownPars)
    : TAcWriteCardCode(ABlockNo, AOffset, ACardCode, AKeys, std::move(AOnDone)),
      FKnownPars(std::move(AKnownPars)) {
  FWritten.BlockNo = ABlockNo;
  FWritten.Offset = AOffset;
  FWritten.Code = ACardCode;
  FWritten.Block = FData;
  FWritten.KeyA = AKeys.KeyA;
  FWritten.KeyB = AKeys.KeyB;
}

int TAcWriteCardCodeChecked::Execute(TProtocol& AProto) {
  // The poll's report may be a poll old: the card is identified right before the first write.
  if (!BoundCardHere(AProto, FErrCode)) {
    FCheck = NotCheckedAfter(FErrCode);
    return FErrCode;
  }
  if (WriteCodeBlock(AProto) != kResOk)
    return StopAfterFailedWrite(AProto);
  NoteWritten();
  // Between the two writes: the trailer goes only to the card that got the code block.
  int err = kResOk;
  switch (AskIdentity(AProto, err)) {
    case TField::Bound:
      break;
    case TField::Failed:
      FErrCode = err;
      FCheck = NotCheckedAfter(FErrCode);
      return FErrCode;
    case TField::NoCard:
      // As the trailer write would have found it: not executed, the card is gone.
      FErrCode = kResStatusError;
      FStatus = TStatus{};
      FBinding.LeftBetweenWrites = true;
      AddBindingFinding(TFindingKind::LeftAfterBlockWrite, FWritten.BlockNo);
      FCheck = NotCheckedAfter(FErrCode);
      return FErrCode;
    case TField::Other:
      FindBlockHolder(AProto);
      ReadContent(AProto);  // for the card panel: the card now in the field
      FErrCode = kResOtherCard;
      FCheck = {TCheckOutcome::OtherCard, {}, {}};
      ApplyBinding();
      return FErrCode;
  }
  if (WriteTrailer(AProto) != kResOk)
    return StopAfterFailedWrite(AProto);
  // Between the write and the check.
  switch (AskIdentity(AProto, err)) {
    case TField::Bound:
      break;
    case TField::Failed:
      FCheck = NotCheckedAfter(err);
      return FErrCode;
    case TField::NoCard:
      FCheck = {TCheckOutcome::ReaderCannotRead,
                {{.Kind = TFindingKind::NoCardAfterWrite}},
                {.Kind = TAdviceKind::PutBoundCardBack, .Uid = FBinding.Uid}};
      return FErrCode;
    case TField::Other:
      NoteTrailerOnOther(AProto);
      ReadContent(AProto);
      FCheck = {TCheckOutcome::OtherCard, {}, {}};
      ApplyBinding();
      return FErrCode;
  }
  Verify(AProto);
  return FErrCode;
}

int TAcWriteCardCodeChecked::StopAfterFailedWrite(TProtocol& AProto) {
  FCheck = NotCheckedAfter(FErrCode);
  // The card may have changed even when the write failed: refresh the content.
  if (!ReaderLost(FErrCode))
    ReadContent(AProto);
  return FErrCode;
}

void TAcWriteCardCodeChecked::FindBlockHolder(TProtocol& AProto) {
  const std::string other = FBinding.OtherUid;
  const std::string otherType = FBinding.Field ? FBinding.Field->CardType() : std::string();
  const TBlockRead held = ReadBlockWithKey(AProto, FWritten.BlockNo, FKeyType, FKeys.oldKeyB);
  const bool otherHolds = held.ErrCode == kResOk && held.Data == FWritten.Block;
  if (otherHolds)
    NoteWritten(other, otherType);
  AddBindingFinding(TFindingKind::OtherAfterBlockWrite, FWritten.BlockNo);
  AddBindingFinding(TFindingKind::CodeBlockOn, 0, otherHolds ? 1 : 0);
}

void TAcWriteCardCodeChecked::NoteTrailerOnOther(TProtocol& AProto) {
  const TBlockRead opened = ReadBlockWithKeyA(AProto, FWritten.BlockNo, FWritten.KeyA);
  AddBindingFinding(TFindingKind::OtherAfterWrite);
  AddBindingFinding(opened.ErrCode == kResOk ? TFindingKind::KeysOnOther
                                             : TFindingKind::CodeAndKeysOn);
}

void TAcWriteCardCodeChecked::Verify(TProtocol& AProto) {
  const TBlockRead code = ReadBlockWithKeyA(AProto, FWritten.BlockNo, FWritten.KeyA);
  TBlockRead trailer{code.ErrCode, {}, {}};
  if (!ReaderLost(code.ErrCode)) {
    trailer = ReadBlockWithKeyA(
        AProto, static_cast<std::uint8_t>(TProtocol::GetTBlock(FWritten.BlockNo)), FWritten.KeyA);
  }
  FReadBack = CompareReadBack(FWritten, code, trailer);
  if (ReaderLost(code.ErrCode) || ReaderLost(trailer.ErrCode)) {
    FCheck = FReadBack;
    return;
  }
  FEmission = ReaderEmission(AProto, FReader, FKnownPars);
  std::optional<TBlock> held;
  if (code.ErrCode == kResOk)
    held = code.Data;
  const bool keysKept = (code.Status.data & TStatus::kAuthError) == 0;
  FEmitted = CompareEmittedCode(FWritten, FEmission, ReadContent(AProto), held, keysKept);
  FCheck = CombineChecks(FReadBack, FEmitted);
  // The 0x50 answer names no card: the identity closes the check.
  int err = kResOk;
  if (FReported && FReported->Uid.empty() && AskIdentity(AProto, err) == TField::Other)
    AddBindingFinding(TFindingKind::OtherCardAtCheck);
  ApplyBinding();
}

// ---------------------------------------------------------------------------------------------

// Issue and clear are single reader commands (an issue clears the card first): the card is
// identified before the first write and between the two, and afterwards through the content
// answer (0x55) or, with 0x50, another identity answer. When another card shows up after a
// write, the write is taken to have reached the card named right before it, except an issue
// whose layout the card in the field now reports: that card got it.
int TAcIssueCardChecked::Execute(TProtocol& AProto) {
  if (!BoundCardHere(AProto, FErrCode)) {
    FCheck = NotCheckedAfter(FErrCode);
    return FErrCode;
  }
  // A card is always cleared before issuing; the clearing result does not count.
  AProto.ClearCard(FErrCode);
  NoteWritten();
  int err = kResOk;
  if (const TField field = AskIdentity(AProto, err); field != TField::Bound) {
    FErrCode = field == TField::Failed ? err : kResOtherCard;
    FCheck = NotCheckedAfter(FErrCode);
    if (field == TField::Other) {
      AddBindingFinding(TFindingKind::OtherAfterIssueClear);
      FCheck = {TCheckOutcome::OtherCard, {}, {}};
      ApplyBinding();
    } else if (field == TField::NoCard) {
      FBinding.LeftBetweenWrites = true;
      AddBindingFinding(TFindingKind::LeftAfterIssueClear);
    }
    return FErrCode;
  }
  FErrCode = AProto.IssueCard(FRequest, FStatus);
  CheckStatus();
  if (ReaderLost(FErrCode)) {
    FCheck = NotCheckedAfter(FErrCode);
    return FErrCode;
  }
  // The card was cleared even when the issue failed: the content is read in either case.
  const TContentRead content = ReadContent(AProto);
  if (FErrCode != kResOk)
    FCheck = NotCheckedAfter(FErrCode);
  else
    FCheck = CompareIssued(FRequest, content);
  if (content.Card.Uid.empty() && content.ErrCode == kResOk)
    AskIdentity(AProto, err);
  if (!FBinding.OtherUid.empty()) {
    if (FCheck.Verified())
      NoteWritten(FBinding.OtherUid, FBinding.Field ? FBinding.Field->CardType() : std::string());
    AddBindingFinding(TFindingKind::OtherAfterIssue);
  }
  ApplyBinding();
  return FErrCode;
}

int TAcClearCardChecked::Execute(TProtocol& AProto) {
  if (!BoundCardHere(AProto, FErrCode)) {
    FCheck = NotCheckedAfter(FErrCode);
    return FErrCode;
  }
  TAcClearCard::Execute(AProto);
  if (ReaderLost(FErrCode)) {
    FCheck = NotCheckedAfter(FErrCode);
    return FErrCode;
  }
  NoteWritten();
  const TContentRead content = ReadContent(AProto);
  if (FErrCode == kResOk || FErrCode == kResNothingToDo)
    FCheck = CompareCleared(content);
  else
    FCheck = NotCheckedAfter(FErrCode);
  int err = kResOk;
  if (content.Card.Uid.empty() && content.ErrCode == kResOk)
    AskIdentity(AProto, err);
  if (!FBinding.OtherUid.empty())
    AddBindingFinding(TFindingKind::OtherAfterClear);
  ApplyBinding();
  return FErrCode;
}

int TAcPercoSttRead::Execute(TProtocol& AProto) {
  TAcPercoStt::Execute(AProto);
  if (ReaderLost(FErrCode))
    return FErrCode;
  // The card poll renders a 0x50 record with the code size just written.
  if (FErrCode == kResOk)
    FReader.CodeSize = FPars.size;
  ReadContent(AProto);
  return FErrCode;
}

}  // namespace kiren
