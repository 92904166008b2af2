/*
 * Judges what came back after a card operation against what was meant, producing a TCheckResult:
 * an outcome, ordered findings and one piece of advice. Every check builds its result through a
 * TFindings accumulator, which keeps the worst outcome by Rank, drops repeated findings and keeps
 * the first advice. CompareReadBack compares the read-back code block and the trailer's access
 * bytes. CompareEmittedCode judges the reader's report after a code write, predicting that report
 * from the held block under the emission parameters before blaming the parameters. CompareIssued
 * and CompareCleared judge the report after an issue or a clear, and CombineChecks merges two
 * results.
 */
#include "protocol/verification.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text_utils.h"
#include "protocol/card_code.h"
#include "protocol/card_layouts.h"

namespace kiren {

namespace {

using TKind = TReportedCard::TKind;
using F = TFindingKind;

// Offset of the access bytes inside a sector trailer block; CompareReadBack compares
// kCodeTrailerAccess.size() bytes from here.
constexpr std::size_t kTrailerAccessPos = 6;

// A difference outweighs an unreadable card, which outweighs a check that could not run.
int Rank(TCheckOutcome AOutcome) {
  // Higher means worse; TFindings::Add raises an outcome only to a strictly higher rank, so of two
  // equally ranked outcomes the first stays.
  switch (AOutcome) {
    case TCheckOutcome::Verified:
      return 0;
    case TCheckOutcome::NotChecked:
      return 1;
    case TCheckOutcome::ReaderCannotRead:
      return 2;
    case TCheckOutcome::ReaderReportsOther:
      return 3;
    case TCheckOutcome::ReadBackDiffers:
      return 4;
    case TCheckOutcome::OtherCard:
      return 5;
  }
  // A value outside the listed cases ranks as Verified, so it never raises an outcome.
  return 0;
}

// Findings of one check: in order (no repeats) and the worst outcome so far.
class TFindings {
 public:
  void Add(TCheckOutcome AOutcome, TFinding AFinding) {
    // A lower or equal rank leaves the outcome alone: ReaderCannotRead (2) after ReadBackDiffers
    // (4) keeps ReadBackDiffers.
    if (Rank(AOutcome) > Rank(FResult.Outcome))
      FResult.Outcome = AOutcome;
    // Findings compare on every field, so two findings of one kind with different numbers or bytes
    // are both kept.
    if (std::find(FResult.Findings.begin(), FResult.Findings.end(), AFinding) ==
        FResult.Findings.end())
      FResult.Findings.push_back(std::move(AFinding));
  }
  // Records a confirmation without touching the outcome, since Verified ranks lowest.
  void Note(TFinding AFinding) { Add(TCheckOutcome::Verified, std::move(AFinding)); }
  // The first advice given stays.
  void Advise(TAdvice AAdvice) {
    // Once any kind other than None is set, later advice is dropped.
    if (FResult.Advice.Kind == TAdviceKind::None)
      FResult.Advice = std::move(AAdvice);
  }
  bool Clean() const { return FResult.Outcome == TCheckOutcome::Verified; }
  const TCheckResult& Result() const { return FResult; }

 private:
  // Starts verified, with no findings and no advice; each Add can only make the outcome worse.
  TCheckResult FResult{TCheckOutcome::Verified, {}, {}};
};

// A finding that names nothing but its kind.
TFinding Plain(TFindingKind AKind) {
  return {.Kind = AKind};
}

// Meant defaults to zero for findings that carry only one number, such as a result code.
TFinding Numbers(TFindingKind AKind, std::int64_t AFound, std::int64_t AMeant = 0) {
  return {.Kind = AKind, .Found = AFound, .Meant = AMeant};
}

TFinding OfCard(TFindingKind AKind, const TReportedCard& ACard) {
  return {.Kind = AKind, .Card = ACard};
}

// Codes compare in their normal form, an empty code as zero; a text that is not hexadecimal
// (a layout's code text) as it is.
std::string CodeKey(const std::string& ACode) {
  // An empty or all-space code becomes "0", so it matches a code whose normal form is "0".
  if (ACode.find_first_not_of(' ') == std::string::npos)
    return "0";
  // Text that NormalizeCodeHex rejects is compared verbatim, so a layout's code text matches only
  // identical text.
  return NormalizeCodeHex(ACode).value_or(ACode);
}

bool SameCode(const std::string& A, const std::string& B) {
  return CodeKey(A) == CodeKey(B);
}

// The number of code bytes the reader takes: never more than its emission size limit, whatever
// size the parameters name.
std::size_t ReadSize(const TEmissionView& AView) {
  // A Size above kMaxEmissionSize reads only kMaxEmissionSize bytes; AddPlacementReasons compares
  // this clamped size with the written length.
  return std::min<std::size_t>(AView.Size, kMaxEmissionSize);
}

// The code the reader would report from ABlock (the code block's content) under these
// parameters; empty when it reads another block.
std::optional<Bytes> PredictedCode(const TWrittenCode& AWritten, const TBlock& ABlock,
                                   const TEmissionView& AView) {
  // Another block gives no prediction; an empty vector, by contrast, is a real prediction of an
  // empty code.
  if (AView.BlockNo != AWritten.BlockNo)
    return std::nullopt;
  // Both ends are clamped to the block: with 16 bytes, Offset 14 and a read size of 4, from is 14
  // and to is 16, giving two bytes; Offset 20 gives none.
  const std::size_t from = std::min<std::size_t>(AView.Offset, ABlock.size());
  const std::size_t to = std::min<std::size_t>(from + ReadSize(AView), ABlock.size());
  Bytes code(ABlock.begin() + static_cast<std::ptrdiff_t>(from),
             ABlock.begin() + static_cast<std::ptrdiff_t>(to));
  if (AView.Lbs == 1)
    ReverseBytes(code);
  return code;
}

// Advises the parameters that meet the code exactly: its block, its offset and its length.
TAdvice WriteParamsAdvice(const TWrittenCode& AWritten) {
  return {.Kind = TAdviceKind::WriteParams,
          .Block = AWritten.BlockNo,
          .Offset = AWritten.Offset,
          .Size = static_cast<int>(AWritten.Code.size())};
}

const TAdvice kRewriteAdvice{.Kind = TAdviceKind::Rewrite};

// Why the reader, reading by these parameters, does not meet the written code.
void AddPlacementReasons(const TWrittenCode& AWritten, const TEmissionView& AView,
                         TCheckOutcome AOutcome, TFindings& AFindings) {
  // On another block, offset and size say nothing, so only the block is named.
  if (AView.BlockNo != AWritten.BlockNo) {
    AFindings.Add(AOutcome, Numbers(F::ReadsOtherBlock, AView.BlockNo, AWritten.BlockNo));
    return;
  }
  const auto written = static_cast<std::int64_t>(AWritten.Code.size());
  const auto read = static_cast<std::int64_t>(ReadSize(AView));
  if (AView.Offset != AWritten.Offset)
    AFindings.Add(AOutcome, Numbers(F::ReadsOtherOffset, AView.Offset, AWritten.Offset));
  // The clamped read size is compared, so a Size beyond the limit can still report
  // ReadsFewerBytes.
  if (read < written)
    AFindings.Add(AOutcome, Numbers(F::ReadsFewerBytes, read, written));
  else if (read > written)
    AFindings.Add(AOutcome, Numbers(F::ReadsMoreBytes, read, written));
  // Reversing a single byte changes nothing, so ReadsReversed needs at least two written bytes.
  if (AView.Lbs == 1 && written > 1)
    AFindings.Add(AOutcome, Plain(F::ReadsReversed));
}

void AddKeyReason(const TWrittenCode& AWritten, const std::optional<TEmissionView>& AView,
                  TFindings& AFindings) {
  const TCheckOutcome outcome = TCheckOutcome::ReaderCannotRead;
  if (!AView || !AView->Key) {
    AFindings.Add(outcome, Plain(F::EmissionKeyUnknown));
    AFindings.Advise(WriteParamsAdvice(AWritten));
    return;
  }
  // A key equal to either new key counts as matching. If it matches but the reader reads another
  // block, no key finding is added.
  if (*AView->Key != AWritten.KeyA && *AView->Key != AWritten.KeyB)
    AFindings.Add(outcome, Plain(F::EmissionKeyDiffers));
  else if (AView->BlockNo == AWritten.BlockNo)
    AFindings.Add(outcome, Plain(F::EmissionKeyFits));
  // This advice takes effect only if no earlier advice was given.
  AFindings.Advise(WriteParamsAdvice(AWritten));
}

bool ContentAnswered(const TContentRead& ARead, TFindings& AFindings) {
  // Any other result code makes the whole check NotChecked, with that code as Found; callers then
  // return at once.
  if (ARead.ErrCode == kResOk)
    return true;
  AFindings.Add(TCheckOutcome::NotChecked, Numbers(F::ContentNotRead, ARead.ErrCode));
  return false;
}

// Checks one block read of the read-back; true when data came back.
bool BlockReadUsable(const TBlockRead& ARead, int ABlockNo, TFindings& AFindings) {
  // kResStatusError still brings a status word worth inspecting, so only other failures end here
  // as NotChecked.
  if (ARead.ErrCode != kResOk && ARead.ErrCode != kResStatusError) {
    AFindings.Add(TCheckOutcome::NotChecked,
                  {.Kind = F::BlockNotRead, .Block = ABlockNo, .Found = ARead.ErrCode});
    return false;
  }
  // The authentication bit is tested before the general error test. A sector that does not open
  // with the new key A is reported as SectorNotOpened with its sector number, ranked as a
  // read-back difference.
  if ((ARead.Status.data & TStatus::kAuthError) != 0) {
    AFindings.Add(TCheckOutcome::ReadBackDiffers, {.Kind = F::SectorNotOpened,
                                                   .Found = TProtocol::GetSector(ABlockNo),
                                                   .Status = ARead.Status});
    return false;
  }
  if (ARead.Status.HasError()) {
    AFindings.Add(TCheckOutcome::ReaderCannotRead,
                  {.Kind = F::BlockUnreadable, .Block = ABlockNo, .Status = ARead.Status});
    return false;
  }
  return true;
}

// The emission parameters as a finding names them: never with the key.
TEmissionView WithoutKey(TEmissionView AView) {
  // Findings are kept and compared by value, so the key is dropped before the parameters go into
  // one.
  AView.Key.reset();
  return AView;
}

}  // namespace

TCheckResult CombineChecks(const TCheckResult& AFirst, const TCheckResult& ASecond) {
  // The second rules when the first verified, or when the second found another card and the first
  // did not. For example, ReadBackDiffers then OtherCard gives OtherCard, while two OtherCard
  // results keep the first's outcome and advice.
  const bool secondRules = AFirst.Verified() || (ASecond.Outcome == TCheckOutcome::OtherCard &&
                                                 AFirst.Outcome != TCheckOutcome::OtherCard);
  const TCheckResult& ruling = secondRules ? ASecond : AFirst;
  // Findings always run first's then second's, with no repeats removed across the two.
  TCheckResult result{ruling.Outcome, AFirst.Findings, ruling.Advice};
  result.Findings.insert(result.Findings.end(), ASecond.Findings.begin(), ASecond.Findings.end());
  return result;
}

TCheckResult NotCheckedAfter(int AErrCode) {
  return {TCheckOutcome::NotChecked, {Numbers(F::NotCheckedAfter, AErrCode)}, {}};
}

// ---- Read-back -------------------------------------------------------------------------------

TCheckResult CompareReadBack(const TWrittenCode& AWritten, const TBlockRead& ACodeBlock,
                             const TBlockRead& ATrailer) {
  TFindings findings;
  const int trailer = TProtocol::GetTBlock(AWritten.BlockNo);
  // The code block is compared only when its read is usable; a failed read leaves its own finding
  // instead.
  if (BlockReadUsable(ACodeBlock, AWritten.BlockNo, findings) &&
      ACodeBlock.Data != AWritten.Block) {
    findings.Add(TCheckOutcome::ReadBackDiffers,
                 {.Kind = F::BlockDiffers,
                  .Block = AWritten.BlockNo,
                  .FoundBytes = Bytes(ACodeBlock.Data.begin(), ACodeBlock.Data.end()),
                  .MeantBytes = Bytes(AWritten.Block.begin(), AWritten.Block.end())});
  }
  // Computed before the trailer read is judged, but dereferenced only when that read is usable.
  const auto access = ATrailer.Data.begin() + kTrailerAccessPos;
  // Judged apart from the code block, so failures of both reads are reported.
  const bool trailerRead = BlockReadUsable(ATrailer, trailer, findings);
  if (trailerRead && !std::equal(kCodeTrailerAccess.begin(), kCodeTrailerAccess.end(), access)) {
    findings.Add(TCheckOutcome::ReadBackDiffers,
                 {.Kind = F::TrailerAccessDiffers,
                  .Block = trailer,
                  .FoundBytes = Bytes(access, access + kCodeTrailerAccess.size()),
                  .MeantBytes = Bytes(kCodeTrailerAccess.begin(), kCodeTrailerAccess.end())});
  }
  if (findings.Clean())
    findings.Note({.Kind = F::ReadBackAsWritten, .Block = AWritten.BlockNo});
  TCheckResult result = findings.Result();
  // Only when the worst outcome is a read-back difference (SectorNotOpened included) does
  // WriteNotKept go to the front with rewrite advice.
  if (result.Outcome == TCheckOutcome::ReadBackDiffers) {
    // The cause first, then what differs.
    result.Findings.insert(result.Findings.begin(), Plain(F::WriteNotKept));
    result.Advice = kRewriteAdvice;
  }
  return result;
}

// ---- The reader's report -----------------------------------------------------------------

TCheckResult CompareEmittedCode(const TWrittenCode& AWritten,
                                const std::optional<TEmissionView>& AEmission,
                                const TContentRead& ARead, const std::optional<TBlock>& AHeld,
                                bool AKeysKept) {
  TFindings findings;
  // A failed content read ends the check before any card kind is judged.
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  const std::string expected = BytesToHex(AWritten.Code);
  const auto withCode = [&](TFindingKind AKind) {
    return TFinding{.Kind = AKind, .MeantBytes = AWritten.Code, .Card = card};
  };
  // The card did not keep what was written: the reader can only report what it holds.
  const bool blockNotKept = AHeld && *AHeld != AWritten.Block;
  switch (card.Kind) {
    // NoCard, the layout cases and a matching code return early, so they carry no EmissionParams
    // finding.
    case TKind::NoCard:
      findings.Add(TCheckOutcome::ReaderCannotRead, Plain(F::NoCardSeen));
      findings.Advise({.Kind = TAdviceKind::PutCardBack});
      return findings.Result();
    case TKind::Error:
      findings.Add(TCheckOutcome::ReaderCannotRead, OfCard(F::CodeUnreadable, card));
      // Keys that were not kept explain the unreadable code alone: the parameters are not examined
      // and a rewrite is advised.
      if (!AKeysKept) {
        findings.Add(TCheckOutcome::ReaderCannotRead, Plain(F::KeysNotKept));
        findings.Advise(kRewriteAdvice);
        return findings.Result();
      }
      // For an unreadable code only a block difference is listed; offset and size differences are
      // not.
      if (AEmission && AEmission->BlockNo != AWritten.BlockNo)
        AddPlacementReasons(AWritten, *AEmission, TCheckOutcome::ReaderCannotRead, findings);
      AddKeyReason(AWritten, AEmission, findings);
      break;
    case TKind::Sorvel:
    case TKind::Perco:
      findings.Add(TCheckOutcome::ReaderReportsOther, withCode(F::LayoutInsteadOfCode));
      findings.Add(TCheckOutcome::ReaderReportsOther, Plain(F::LayoutOnCard));
      findings.Advise({.Kind = TAdviceKind::ClearAndRewrite});
      return findings.Result();
    case TKind::Code:
      if (SameCode(card.Code, expected)) {
        findings.Note(OfCard(F::ReportsWrittenCode, card));
        return findings.Result();
      }
      findings.Add(TCheckOutcome::ReaderReportsOther, withCode(F::ReportsOtherCode));
      if (!AEmission) {
        // With no parameters known, a held block that differs from what was written is blamed,
        // with rewrite advice.
        if (blockNotKept) {
          findings.Add(TCheckOutcome::ReaderReportsOther, Plain(F::CardHoldsOtherCode));
          findings.Advise(kRewriteAdvice);
          return findings.Result();
        }
        findings.Add(TCheckOutcome::ReaderReportsOther, Plain(F::EmissionUnknown));
        findings.Advise(WriteParamsAdvice(AWritten));
        return findings.Result();
      }
      // What the card holds, read under the reader's parameters, predicts its report.
      const auto fromCard = PredictedCode(AWritten, AHeld ? *AHeld : AWritten.Block, *AEmission);
      const bool cardExplains = fromCard && SameCode(card.Code, BytesToHex(*fromCard));
      // The card is blamed only when it lost the write and its content explains the report; the
      // parameters are then not examined.
      if (blockNotKept && cardExplains) {
        findings.Add(TCheckOutcome::ReaderReportsOther, Plain(F::ReportIsCardContent));
        findings.Advise(kRewriteAdvice);
        break;
      }
      AddPlacementReasons(AWritten, *AEmission, TCheckOutcome::ReaderReportsOther, findings);
      // Another block gives no prediction, and ReadsOtherBlock already covers that case, so
      // ReportUnexplained needs a prediction that differs.
      if (fromCard && !cardExplains)
        findings.Add(TCheckOutcome::ReaderReportsOther, Plain(F::ReportUnexplained));
      findings.Advise(WriteParamsAdvice(AWritten));
      break;
  }
  // Added with the current outcome, so it never raises it.
  if (AEmission)
    findings.Add(findings.Result().Outcome,
                 {.Kind = F::EmissionParams, .Params = WithoutKey(*AEmission)});
  return findings.Result();
}

// ---- Issue and clear -------------------------------------------------------------------------

TCheckResult CompareIssued(const TIssueRequest& AIssued, const TContentRead& ARead) {
  TFindings findings;
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  // A template carrying everything issued; each finding copies it and sets only its kind.
  const TFinding issued{.Kind = F::NotRun,
                        .MeantBytes = AIssued.UserData,
                        .Card = card,
                        .Layout = AIssued.Layout,
                        .Emitent = AIssued.Emitent,
                        .Emission = AIssued.Emission};
  const auto finding = [&](TFindingKind AKind) {
    TFinding f = issued;
    f.Kind = AKind;
    return f;
  };
  if (card.Kind == TKind::NoCard || card.Kind == TKind::Error) {
    findings.Add(TCheckOutcome::ReaderCannotRead,
                 card.Kind == TKind::NoCard ? Plain(F::NoCardSeen) : finding(F::CardUnreadable));
    return findings.Result();
  }
  // A number outside the table is reported as a plain code without a value block.
  const TCardLayout* layout = FindCardLayout(AIssued.Layout);
  // A layout number not found in the table expects a plain code with no value block.
  const TKind wantKind = layout ? layout->Report : TKind::Code;
  const bool wantValue = layout && layout->HasValue;
  const TCheckOutcome other = TCheckOutcome::ReaderReportsOther;
  // A wrong kind stops the check before the value block, emitent, emission or user data are
  // compared.
  if (card.Kind != wantKind) {
    findings.Add(other, finding(F::ReportsOtherLayout));
    return findings.Result();
  }
  if (card.HasValue != wantValue)
    findings.Add(other, finding(F::ValueBlockDiffers));
  if (wantKind != TKind::Code) {
    // Emitent and emission are compared only when the reader reported them; an absent value is not
    // a difference.
    if (card.Emitent && *card.Emitent != AIssued.Emitent)
      findings.Add(other, finding(F::EmitentDiffers));
    if (card.Emission && *card.Emission != AIssued.Emission)
      findings.Add(other, finding(F::EmissionDiffers));
    if (findings.Clean())
      findings.Note(finding(F::ReportsIssuedNumbers));
  } else {
    // For a plain code, the reported code must equal the user data as hex.
    if (!SameCode(card.Code, BytesToHex(AIssued.UserData)))
      findings.Add(other, finding(F::UserDataDiffers));
    if (findings.Clean())
      findings.Note(finding(F::ReportsIssuedUserData));
  }
  return findings.Result();
}

TCheckResult CompareCleared(const TContentRead& ARead) {
  TFindings findings;
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  switch (card.Kind) {
    case TKind::NoCard:
      findings.Add(TCheckOutcome::ReaderCannotRead, Plain(F::NoCardSeen));
      break;
    case TKind::Error:
      findings.Add(TCheckOutcome::ReaderCannotRead, OfCard(F::ClearedCodeUnreadable, card));
      break;
    case TKind::Sorvel:
    case TKind::Perco:
      findings.Add(TCheckOutcome::ReaderReportsOther, OfCard(F::StillReportsLayout, card));
      break;
    case TKind::Code:
      // A code with a value block still counts as a layout after a clear.
      if (card.HasValue)
        findings.Add(TCheckOutcome::ReaderReportsOther, OfCard(F::StillReportsLayout, card));
      else
        findings.Note(OfCard(F::ReportsCleared, card));
      break;
  }
  return findings.Result();
}

}  // namespace kiren
