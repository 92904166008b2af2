// Checks of card operations after the reader confirmed them: the written block read back, and
// what the reader itself reports about the card. Pure comparisons of what was meant with what
// came back; the device sequences that gather the answers live in worker/verify_actions.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "protocol/check_outcome.h"
#include "protocol/issue_request.h"
#include "protocol/protocol.h"
#include "protocol/records.h"
#include "protocol/reported_card.h"

namespace kiren {

// ---- Card-code write -----------------------------------------------------------------------

// Access bytes 6..9 that a card-code write puts into the sector trailer.
inline constexpr std::array<std::uint8_t, 4> kCodeTrailerAccess = {0x78, 0x77, 0x88, 0x00};

// A card code as it was written.
struct TWrittenCode {
  std::uint8_t BlockNo = 0;
  std::uint8_t Offset = 0;
  Bytes Code;      // the code bytes, in the order written
  TBlock Block{};  // the whole block written
  TKey KeyA{};     // new key A of the sector
  TKey KeyB{};     // new key B of the sector

  ~TWrittenCode() {
    SecureWipe(KeyA);
    SecureWipe(KeyB);
  }
};

// One block read of a check: the command's result code, the status word and the data.
struct TBlockRead {
  int ErrCode = kResNotExecuted;
  TStatus Status;
  TBlock Data{};
};

// ---- Findings --------------------------------------------------------------------------------

// What a check found, as data; the operator layer words it (op::CheckMessage). Each kind names
// the fields it uses: "found" is what the card or the reader gave, "meant" what was written or
// issued.
enum class TFindingKind {
  NotRun,           // the check did not run
  NotCheckedAfter,  // the operation failed with result code Found: no check
  // Read-back of a card-code write.
  WriteNotKept,          // heads the differences: the reader confirmed the write, the card lost it
  BlockNotRead,          // Block not read back: result code Found
  SectorNotOpened,       // sector Found does not open with the new key A: Status
  BlockUnreadable,       // the reader could not read Block: Status
  BlockDiffers,          // Block holds FoundBytes instead of MeantBytes
  TrailerAccessDiffers,  // trailer Block holds access bytes FoundBytes instead of MeantBytes
  ReadBackAsWritten,     // Block and its sector trailer hold what was written
  // The reader's report (Card) after a card-code write of the code MeantBytes.
  ContentNotRead,       // the card content was not read: result code Found
  NoCardSeen,           // the reader sees no card
  NoCardAfterWrite,     // the reader sees no card after the write
  CodeUnreadable,       // the reader cannot read the card's code (Card.ErrorNo)
  KeysNotKept,          // the card did not keep its new keys
  ReadsOtherBlock,      // the reader reads block Found, the code is in block Meant
  ReadsOtherOffset,     // the reader reads from offset Found, the code is at offset Meant
  ReadsFewerBytes,      // the reader reads Found bytes of the code, Meant were written
  ReadsMoreBytes,       // the reader reads Found bytes of the code, Meant were written
  ReadsReversed,        // the reader reads the code's bytes in reverse order
  EmissionKeyUnknown,   // the reader's emission key is unknown to the program
  EmissionKeyDiffers,   // the reader's emission key is not the card's new key A
  EmissionKeyFits,      // the key last written fits: the reader may not have taken it
  LayoutInsteadOfCode,  // the reader reports the layout of Card instead of the code
  LayoutOnCard,         // an issued layout hides the code
  ReportsWrittenCode,   // the reader reports the code written (Card.Code)
  ReportsOtherCode,     // the reader reports Card.Code instead of MeantBytes
  CardHoldsOtherCode,   // the card holds another code and the reader reports it
  EmissionUnknown,      // the reader's emission parameters are unknown
  ReportIsCardContent,  // the report is what the card holds: not the parameters' fault
  ReportUnexplained,    // the report does not follow from the known parameters
  EmissionParams,       // the emission parameters the report was judged by (Params)
  // The reader's report (Card) after an issue in Layout (Emitent, Emission, the user data
  // MeantBytes) or after a clear.
  CardUnreadable,         // the reader cannot read the card (Card.ErrorNo)
  ReportsOtherLayout,     // the reader reports Card, the card was issued in Layout
  ValueBlockDiffers,      // Card.HasValue differs from Layout's value block
  EmitentDiffers,         // Card.Emitent instead of Emitent
  EmissionDiffers,        // Card.Emission instead of Emission
  ReportsIssuedNumbers,   // the reader reports Layout with Emitent and Emission
  UserDataDiffers,        // Card.Code instead of the user data MeantBytes
  ReportsIssuedUserData,  // the reader reports Layout with the data Card.Code
  ClearedCodeUnreadable,  // no layout any more, but the code is unreadable (Card.ErrorNo)
  StillReportsLayout,     // after the clear the reader still reports Card
  ReportsCleared,         // no layout any more; the card's code is Card.Code
  // The card in the field. Uid: the card the operation was started for; OtherUid: another
  // card the reader named; WrittenUid: the card that got the write.
  BoundCardAbsent,       // Uid not in the field before the first write: nothing written
  OtherCardBeforeWrite,  // OtherUid in the field before the first write: nothing written
  OtherCardInContent,    // the check's content read names OtherUid
  OtherCardAtCheck,      // the identity asked at the check names OtherUid
  LeftAfterBlockWrite,   // Uid left the field after the code block (Block) was written
  OtherAfterBlockWrite,  // OtherUid in the field after the code block (Block) was written
  CodeBlockOn,           // the code block is on WrittenUid; Found 1: it was read back from it
  OtherAfterWrite,       // OtherUid in the field after the write
  KeysOnOther,           // the new keys went to OtherUid, the code to WrittenUid
  CodeAndKeysOn,         // the code and the keys went to WrittenUid; no check
  OtherAfterIssueClear,  // OtherUid after the clear of an issue; WrittenUid was cleared
  LeftAfterIssueClear,   // Uid left the field after the clear of an issue
  OtherAfterIssue,       // OtherUid after the issue; WrittenUid got the layout
  OtherAfterClear,       // OtherUid after the clear
};

struct TFinding {
  TFindingKind Kind = TFindingKind::NotRun;
  int Block = 0;
  std::int64_t Found = 0;  // a number as found: a result code, a block, an offset, a size
  std::int64_t Meant = 0;  // the number meant
  Bytes FoundBytes{};      // bytes as read back
  Bytes MeantBytes{};      // bytes as written: block, access bytes, code, user data
  TStatus Status{};        // the status word of a block read
  TReportedCard Card{};    // what the reader reported
  TEmissionView Params{};  // emission parameters, never with the key
  int Layout = 0;
  std::uint32_t Emitent = 0;
  std::uint16_t Emission = 0;
  std::string Uid{}, OtherUid{}, WrittenUid{};

  bool operator==(const TFinding&) const = default;
};

// What the operator can do next when a check did not pass.
enum class TAdviceKind {
  None,              // nothing particular
  PutCardBack,       // put the card on the reader and check it again
  PutBoundCardBack,  // put the card Uid on the reader and check it again
  Rewrite,           // write the code again, else take another card
  WriteParams,       // write emission parameters for Block, Offset and Size, check again
  ClearAndRewrite,   // clear the card and write the code again
  CheckBothCards,    // check Uid (the card written) again and OtherUid apart
};

struct TAdvice {
  TAdviceKind Kind = TAdviceKind::None;
  int Block = 0, Offset = 0, Size = 0;
  std::string Uid{}, OtherUid{};

  bool operator==(const TAdvice&) const = default;
};

struct TCheckResult {
  TCheckOutcome Outcome = TCheckOutcome::NotChecked;
  // In order, no repeats: what differs, or what was confirmed.
  std::vector<TFinding> Findings;
  TAdvice Advice;  // the first advice given

  bool Verified() const { return Outcome == TCheckOutcome::Verified; }
  bool operator==(const TCheckResult&) const = default;
};

// Both checks in one: the outcome and advice of the first that did not verify (the first when
// both did; a finding of another card outranks both), the findings one after the other.
TCheckResult CombineChecks(const TCheckResult& AFirst, const TCheckResult& ASecond);
// A check that did not run because the operation itself failed with this result code.
TCheckResult NotCheckedAfter(int AErrCode);

// ---- Card-code write: read-back and report ------------------------------------------------

// Compares the code block and the sector trailer, both read with the new key A, with what was
// written. Of the trailer only the access bytes 6..9 count: keys read back as zeros.
TCheckResult CompareReadBack(const TWrittenCode& AWritten, const TBlockRead& ACodeBlock,
                             const TBlockRead& ATrailer);

// The reader's report after a card-code write against the code written: the reader should
// report the written code. Where it does not, the findings say why as far as AEmission tells.
// AHeld: the code block as read back from the card, when it was read; the reader's report is
// predicted from what the card holds, so the parameters are blamed only when the card's own
// content does not explain the report. AKeysKept false: the sector did not open with the new
// key A, so the card did not keep its new keys.
TCheckResult CompareEmittedCode(const TWrittenCode& AWritten,
                                const std::optional<TEmissionView>& AEmission,
                                const TContentRead& ARead,
                                const std::optional<TBlock>& AHeld = std::nullopt,
                                bool AKeysKept = true);

// ---- Issue and clear -------------------------------------------------------------------------

// The reader's report after an issue: the layout, and its emitent and emission (user layouts:
// the user data).
TCheckResult CompareIssued(const TIssueRequest& AIssued, const TContentRead& ARead);
// The reader's report after a clear: no issued layout any more.
TCheckResult CompareCleared(const TContentRead& ARead);

}  // namespace kiren
