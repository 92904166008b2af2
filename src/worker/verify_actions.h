// Card operations that check their work: after the reader confirmed the operation, the card is
// read again and what it holds and what the reader reports are compared with what was meant.
// The operation's own result (ErrCode, Status, the block data) stays exactly as the unchecked
// action leaves it; the check has its own outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "protocol/protocol.h"
#include "protocol/records.h"
#include "protocol/verification.h"
#include "worker/actions.h"

namespace kiren {

// What the worker knows about the reader when an action runs.
struct TReaderState {
  TDevInfo DevInfo;
  // The card poll reads the card content with command 0x50 (else 0x55).
  bool UsedWiegand = false;
  // Code size the card poll renders a 0x50 record with.
  std::int32_t CodeSize = 5;
  // Emission parameters this worker last wrote successfully.
  std::optional<TPercoPars> LastPars;
};

// Reads one block with key type A: loads AKey, then reads. ErrCode 7 when a status word reports
// an error.
TBlockRead ReadBlockWithKeyA(TProtocol& AProto, std::uint8_t ABlockNo, const TKey& AKey);
// The same with either key type (kKeyTypeA or kKeyTypeB).
TBlockRead ReadBlockWithKey(TProtocol& AProto, std::uint8_t ABlockNo, std::uint8_t AKeyType,
                            const TKey& AKey);
// The card content as the card poll reads it: the answer to command 0x50 (the older card-read
// method) or to command 0x55.
using TCardRecord = std::variant<TKirenCard, TKirenCardEx>;
// Reads the card content with 0x50 when AOlderRead, else with 0x55.
int ReadCardRecord(TProtocol& AProto, bool AOlderRead, TCardRecord& ARecord);
// Reads the card content the way the card poll does (0x50 or 0x55 as AState says).
TContentRead ReadReportedCard(TProtocol& AProto, const TReaderState& AState);
// Where the reader takes a plain code from: its configuration where the version has one (the
// key, which the configuration does not give, from the parameters last written), else the
// parameters this worker last wrote, else AKnown. Empty when none of them tells.
std::optional<TEmissionView> ReaderEmission(TProtocol& AProto, const TReaderState& AState,
                                            const std::optional<TPercoPars>& AKnown);

// The card a checked operation is bound to, and what the reader's answers during the operation
// and its check said about the card in the field.
struct TCardBinding {
  // The card the operation was started for; empty: the first card the reader names.
  std::string Uid;
  std::string Type;
  // The card that got the operation's writes; empty when nothing was written. It is the bound
  // card unless another card was found after a write and the facts show it got the write.
  std::string WrittenUid;
  std::string WrittenType;
  // Another card the reader named during the operation or its check; empty when none.
  std::string OtherUid;
  // Another card, or none, was in the field before the first write: nothing was written.
  bool StoppedBeforeWrite = false;
  // The card left the field between two writes: the rest was not written.
  bool LeftBetweenWrites = false;
  // The last identity answer (0xA0) of a card in the field, for the card panel.
  std::optional<TCardInfo> Field;
  // What the reader's answers showed (findings of the card in the field), in order; empty when
  // the card stayed the bound one.
  std::vector<TFinding> Findings;
};

// The checking part shared by the checked actions. The worker hands it its reader state before
// the action runs and shows the card content it read afterwards.
//
// Binding: the operation asks the reader for the card's identity (0xA0) right before its first
// write, between writes and after the last one, and compares the UID of every card-content
// answer (0x55) of its check. Another card (or none) before the first write stops it with
// kResOtherCard; another card after a write makes the check's outcome OtherCard.
class TCardCheck {
 public:
  virtual ~TCardCheck() = default;

  void TakeReaderState(const TReaderState& AState) { FReader = AState; }
  const TReaderState& ReaderState() const { return FReader; }
  // Binds the operation to the card it was started for (UID in hexadecimal as TCardInfo::UIDStr
  // gives it, type as TCardInfo::CardType). Without it the operation binds to the first card
  // the reader names.
  void BindTo(const std::string& AUid, const std::string& AType = {});
  const TCardBinding& Binding() const { return FBinding; }
  // The check's outcome and its findings.
  const TCheckResult& Check() const { return FCheck; }
  // What the reader reported about the card after the operation; empty when it was not read.
  const std::optional<TReportedCard>& Reported() const { return FReported; }

 protected:
  enum class TField { Bound, Other, NoCard, Failed };

  // Reads the card content; keeps what arrived and compares the UID it carries.
  TContentRead ReadContent(TProtocol& AProto);
  // Asks the reader which card is in the field and compares it with the bound card. AErr: the
  // exchange's result code (not 0 for Failed).
  TField AskIdentity(TProtocol& AProto, int& AErr);
  // Before the first write: true when the bound card is in the field. Otherwise the binding
  // says why, and AErr is kResOtherCard (or the failed exchange's code).
  bool BoundCardHere(TProtocol& AProto, int& AErr);
  // The writes reached AUid (the bound card when empty).
  void NoteWritten(const std::string& AUid = {}, const std::string& AType = {});
  // After the check: a finding of another card turns the check's outcome into OtherCard.
  void ApplyBinding();
  // Adds a finding of the card in the field (Uid, OtherUid and WrittenUid from the binding).
  void AddBindingFinding(TFindingKind AKind, int ABlock = 0, std::int64_t AFound = 0);

  TReaderState FReader;
  TCheckResult FCheck{TCheckOutcome::NotChecked, {{.Kind = TFindingKind::NotRun}}, {}};
  std::optional<TReportedCard> FReported;
  TCardBinding FBinding;
};

// A card-code write followed by its check: the code block and the sector trailer read back with
// the new key A, then the card content as the reader reports it against the code written.
class TAcWriteCardCodeChecked : public TAcWriteCardCode, public TCardCheck {
 public:
  // AKnownPars: emission parameters the caller knows the reader holds (for example the ones
  // saved after the last successful write), used when neither the reader's configuration nor
  // this worker's own writes tell them. Throws as TAcWriteCardCode does.
  TAcWriteCardCodeChecked(std::uint8_t ABlockNo, std::uint8_t AOffset, const Bytes& ACardCode,
                          const TKeyList& AKeys, TOnActionDone AOnDone,
                          std::optional<TPercoPars> AKnownPars = std::nullopt);

  const TWrittenCode& Written() const { return FWritten; }
  // The two parts of Check().
  const TCheckResult& ReadBack() const { return FReadBack; }
  const TCheckResult& Emitted() const { return FEmitted; }
  // The emission parameters the reader's report was judged by; empty when unknown.
  const std::optional<TEmissionView>& Emission() const { return FEmission; }

  int Execute(TProtocol& AProto) override;

 private:
  // A write of Execute failed: not checked, the content read again unless the reader is lost.
  int StopAfterFailedWrite(TProtocol& AProto);
  // Another card after the code block write: which card holds the block, read with the key
  // that authenticated the write (the card in the field, when it holds the block written).
  void FindBlockHolder(TProtocol& AProto);
  // Another card after the trailer write: whether it took the new keys (its sector opens with
  // the new key A).
  void NoteTrailerOnOther(TProtocol& AProto);
  void Verify(TProtocol& AProto);

  TWrittenCode FWritten;
  std::optional<TPercoPars> FKnownPars;
  TCheckResult FReadBack;
  TCheckResult FEmitted;
  std::optional<TEmissionView> FEmission;
};

// An issue followed by its check: the reader reports the layout, emitent and emission issued
// (user layouts: the user data).
class TAcIssueCardChecked : public TAcIssueCard, public TCardCheck {
 public:
  using TAcIssueCard::TAcIssueCard;
  int Execute(TProtocol& AProto) override;
};

// A clear followed by its check: the reader no longer reports an issued layout.
class TAcClearCardChecked : public TAcClearCard, public TCardCheck {
 public:
  using TAcClearCard::TAcClearCard;
  int Execute(TProtocol& AProto) override;
};

// An emission-parameter write followed by a card-content read, so that the card panel shows
// what the reader reports under the new parameters. There is nothing to check on the card.
class TAcPercoSttRead : public TAcPercoStt, public TCardCheck {
 public:
  using TAcPercoStt::TAcPercoStt;
  int Execute(TProtocol& AProto) override;
};

}  // namespace kiren
