/*
 * The reader's firmware, a byte-stream state machine. Receive appends host bytes to FRx, and
 * NextRequest cuts complete, CRC-checked frames out of it. Answer records each request, applies a
 * pending card swap, and lets Execute dispatch on the command byte to a Do* handler, whose payload
 * FaultedAnswer then frames as the fault switches dictate. Public operations take FLock; the
 * private helpers run under the lock Receive already holds and touch the state directly. Block
 * writes work on a copy of the card that StoreWrite takes over, and the layout writes try keys
 * slot by slot on fresh copies.
 */
#include "sim/firmware.h"

#include <algorithm>
#include <cstdio>

#include "base/codepage.h"
#include "base/locked.h"
#include "protocol/card_layouts.h"
#include "protocol/crc.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "protocol/records.h"

namespace kiren::sim {

namespace {

// History keeps at most this many requests; Answer drops the oldest one before adding a new one
// once the limit is reached.
constexpr std::size_t kHistoryLimit = 256;

// Big-endian status word, e.g. 0x1234 gives {0x12, 0x34}.
Bytes Word(std::uint16_t AValue) {
  return {static_cast<std::uint8_t>(AValue >> 8), static_cast<std::uint8_t>(AValue)};
}

// Any other key type byte gives nullopt, which the callers turn into a refusal Word(0).
std::optional<TKeySlot> SlotOf(std::uint8_t AKeyType) {
  if (AKeyType == kKeyTypeA)
    return TKeySlot::A;
  if (AKeyType == kKeyTypeB)
    return TKeySlot::B;
  return std::nullopt;
}

// Only Ok and AuthFailed have their own status word; every other access result answers 0, the same
// word as a refused request.
std::uint16_t StatusOf(TAccessResult AResult) {
  switch (AResult) {
    case TAccessResult::Ok:
      return TStatus::kExecuted;
    case TAccessResult::AuthFailed:
      return TStatus::kAuthError;
    default:
      return 0;
  }
}

// No bounds check: DoLoadKey (size 7, position 1), DoSetupPerco (size 10, position 0) and DoIssue
// (size at least kUserDataAt) check the payload length first.
TKey6 KeyAt(const Bytes& AData, std::size_t APos) {
  TKey6 key{};
  std::copy_n(AData.begin() + static_cast<std::ptrdiff_t>(APos), key.size(), key.begin());
  return key;
}

}  // namespace

TFirmware::TFirmware() = default;

// ---- Public operations -------------------------------------------------------------------

Bytes TFirmware::Receive(const Bytes& AHostBytes, int* ADelayMs) {
  // The lock is held for the whole call, so every private helper below runs under it.
  std::lock_guard<std::mutex> lock(FLock);
  FRx.insert(FRx.end(), AHostBytes.begin(), AHostBytes.end());
  Bytes out;
  int delay = 0;
  // Several requests in one write are answered in order and their frames concatenated; a trailing
  // partial frame stays in FRx.
  while (auto request = NextRequest()) {
    int d = 0;
    const Bytes answer = Answer(*request, d);
    out.insert(out.end(), answer.begin(), answer.end());
    // The host waits for the longest delay of these requests, not their sum.
    delay = std::max(delay, d);
  }
  if (ADelayMs)
    *ADelayMs = delay;
  return out;
}

void TFirmware::PutCard(const TCard& ACard) {
  std::lock_guard<std::mutex> lock(FLock);
  FCard = ACard;
  FWritesToCard = 0;
}

void TFirmware::PullCardAfterWrites(int AWrites) {
  // A negative count is clamped to 0, which switches the pull off.
  WriteLocked(FLock, FPullAfterWrites, std::max(0, AWrites));
}

void TFirmware::SwapCardAt(std::uint8_t ACmd, int AAt, const Bytes& AUid) {
  std::lock_guard<std::mutex> lock(FLock);
  // AAt below 1 becomes 1, meaning the next request of ACmd; Answer counts Left down.
  FSwap = TSwap{ACmd, std::max(1, AAt), AUid};
}

void TFirmware::CancelSwap() {
  std::lock_guard<std::mutex> lock(FLock);
  FSwap.reset();
}

std::string TFirmware::SwapState() const {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FSwap)
    return "none";
  char cmd[8];
  // Command byte as two hex digits, e.g. 0xA3 gives "A3".
  std::snprintf(cmd, sizeof cmd, "%02X", FSwap->Cmd);
  return std::string("at command ") + cmd + " in " + std::to_string(FSwap->Left) +
         " request(s) to UID " + BytesToHex(FSwap->Uid);
}

std::optional<TCard> TFirmware::TakeCard() {
  std::lock_guard<std::mutex> lock(FLock);
  std::optional<TCard> card = std::move(FCard);
  // A moved-from optional still holds a value, so the reset is what leaves the field empty.
  FCard.reset();
  return card;
}

void TFirmware::RemoveCard() {
  // The card taken away is discarded.
  TakeCard();
}

bool TFirmware::HasCard() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCard.has_value();
}

std::optional<TCard> TFirmware::Card() const {
  return ReadLocked(FLock, FCard);
}

void TFirmware::SetVersion(const std::string& AText) {
  WriteLocked(FLock, FVersion, AText);
}

std::string TFirmware::Version() const {
  return ReadLocked(FLock, FVersion);
}

void TFirmware::SetFaults(const TFaults& AFaults) {
  WriteLocked(FLock, FFaults, AFaults);
}

TFaults TFirmware::Faults() const {
  return ReadLocked(FLock, FFaults);
}

void TFirmware::SetEmissionParams(const TEmissionParams& AParams) {
  WriteLocked(FLock, FEmission, AParams);
}

TEmissionParams TFirmware::EmissionParams() const {
  return ReadLocked(FLock, FEmission);
}

std::uint8_t TFirmware::Mode() const {
  return ReadLocked(FLock, FMode);
}

std::uint8_t TFirmware::EmissionPrior() const {
  return ReadLocked(FLock, FEmissionPrior);
}

std::vector<Bytes> TFirmware::History() const {
  return ReadLocked(FLock, FHistory);
}

void TFirmware::ClearHistory() {
  std::lock_guard<std::mutex> lock(FLock);
  FHistory.clear();
}

// ---- Framing -----------------------------------------------------------------------------

std::optional<Bytes> TFirmware::NextRequest() {
  for (;;) {
    const auto start = std::find(FRx.begin(), FRx.end(), kFrameStart);
    // Drops everything before the first start byte; with none at all, FRx is emptied.
    FRx.erase(FRx.begin(), start);
    // The start byte and the length byte are needed before the frame size is known.
    if (FRx.size() < 2)
      return std::nullopt;
    const int length = FRx[1];
    // An impossible length drops only this start byte, so the search resumes at the next one.
    if (length < kFrameMinLength || length > kFrameMaxLength) {
      FRx.erase(FRx.begin());
      continue;
    }
    // A start byte inside the frame means the frame was cut short: resynchronise there.
    const std::size_t frameSize = 2 + static_cast<std::size_t>(length);
    // The search looks only at bytes already received, up to the frame's end; e.g. length 4 gives
    // a 6-byte frame, so bytes 1..5 are checked.
    const auto limit = FRx.begin() + static_cast<std::ptrdiff_t>(std::min(FRx.size(), frameSize));
    const auto next = std::find(FRx.begin() + 1, limit, kFrameStart);
    if (next != limit) {
      FRx.erase(FRx.begin(), next);
      continue;
    }
    // Incomplete frame: its bytes stay in FRx until the next Receive brings the rest.
    if (FRx.size() < frameSize)
      return std::nullopt;
    const Bytes frame(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(frameSize));
    FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(frameSize));
    Bytes body;
    // The frame has already been removed from FRx, so a damaged one is simply skipped and the loop
    // looks for the next.
    if (!TParser::CheckAnswer(frame, static_cast<int>(frame.size()), body) ||
        !TParser::CheckCRC(body)) {
      continue;  // damaged request: no answer, like a reader that missed it
    }
    // The last two bytes are the CRC just checked; what remains is the command byte followed by
    // the payload.
    body.resize(body.size() - 2);
    return body;
  }
}

Bytes TFirmware::Answer(const Bytes& ARequest, int& ADelayMs) {
  // Requests are recorded before execution, so unknown and unanswered ones appear in History too.
  if (FHistory.size() >= kHistoryLimit)
    FHistory.erase(FHistory.begin());
  FHistory.push_back(ARequest);
  const std::uint8_t cmd = ARequest[0];
  const Bytes payload(ARequest.begin() + 1, ARequest.end());
  // Left counts down only on matching commands, and the swap happens before execution, so the
  // triggering request already sees the new card. E.g. AAt 2: the first A3 goes 2 to 1, and the
  // second goes 1 to 0 and swaps.
  if (FSwap && FSwap->Cmd == cmd && --FSwap->Left == 0) {
    FCard = NewClassic1K(FSwap->Uid);
    FWritesToCard = 0;
    FSwap.reset();
  }
  bool hasAnswer = true;
  // Decided before Execute so that StoreWrite knows whether the write switches cover this request;
  // FaultedAnswer counts the switches down afterwards.
  FWriteFaulted = FFaults.AppliesTo(cmd) && FFaults.WriteFaults();
  const Bytes answer = Execute(cmd, payload, hasAnswer);
  // Every block write command counts, successful or not, while a card is present and a pull is
  // armed. The pull comes after the answer is built, so that write is still answered as if the
  // card were there.
  if (cmd == kCmdWriteBlock && FCard && FPullAfterWrites > 0 &&
      ++FWritesToCard >= FPullAfterWrites) {
    FCard.reset();
    FPullAfterWrites = 0;
  }
  // An unknown command produces no frame at all, not even a faulted one.
  if (!hasAnswer)
    return {};
  return FaultedAnswer(cmd, answer, FFaults, ADelayMs);
}

// ---- Commands ----------------------------------------------------------------------------

Bytes TFirmware::Execute(std::uint8_t ACmd, const Bytes& APayload, bool& AHasAnswer) {
  // Each case returns the answer payload without framing; setup mode and sorvel mode share DoMode
  // but change different settings.
  switch (ACmd) {
    case kCmdGetVerInfo:
      return EncodeText(FVersion);
    case kCmdGetStatus:
      return DoStatus();
    case kCmdGetCardType:
      return DoCardType();
    case kCmdGetKirenCard:
      return EncodeKirenCardEx(FCard, ContentSettings());
    case kCmdReadKirenCard:
      return EncodeKirenCard(FCard, ContentSettings());
    case kCmdClearCard:
      return DoClear();
    case kCmdGetConfig:
      return DoConfig();
    case kCmdIssueCard:
      return DoIssue(APayload);
    case kCmdLoadKey:
      return DoLoadKey(APayload);
    case kCmdReadBlock:
      return DoReadBlock(APayload);
    case kCmdWriteBlock:
      return DoWriteBlock(APayload);
    case kCmdSetupMode:
      return DoMode(FMode, APayload, false);
    case kCmdSetupPerco:
      return DoSetupPerco(APayload);
    case kCmdSetupSorvelMode:
      return DoMode(FEmissionPrior, APayload, true);
    default:
      AHasAnswer = false;  // unknown command: the reader stays silent
      return {};
  }
}

Bytes TFirmware::DoStatus() const {
  // The card-present bit is added only when a card is in the field.
  return Word(static_cast<std::uint16_t>(TStatus::kExecuted | (FCard ? TStatus::kCardPresent : 0)));
}

Bytes TFirmware::DoCardType() const {
  // With no card only the status word is sent. With a card, it is followed by the type word
  // (big-endian), SAK, UID length and UID; a 4-byte UID gives 10 bytes.
  if (!FCard)
    return Word(TStatus::kExecuted);
  Bytes out = Word(TStatus::kExecuted | TStatus::kCardPresent);
  out.push_back(static_cast<std::uint8_t>(FCard->TypeWord() >> 8));
  out.push_back(static_cast<std::uint8_t>(FCard->TypeWord()));
  out.push_back(FCard->SAK());
  out.push_back(static_cast<std::uint8_t>(FCard->UID().size()));
  out.insert(out.end(), FCard->UID().begin(), FCard->UID().end());
  return out;
}

Bytes TFirmware::DoLoadKey(const Bytes& APayload) {
  // The payload is the key type byte plus six key bytes; a wrong size or unknown type answers 0
  // and changes nothing.
  if (APayload.size() != 7 || !SlotOf(APayload[0]))
    return Word(0);
  (APayload[0] == kKeyTypeA ? FLoadedKeyA : FLoadedKeyB) = KeyAt(APayload, 1);
  return Word(TStatus::kExecuted);
}

// The payload begins with the block number and the key type. Wrong size, no card or an unknown key
// type answers 0; no key loaded in the chosen slot answers kAuthError; otherwise Refusal stays
// empty.
TFirmware::TBlockAccess TFirmware::BlockAccess(const Bytes& APayload, std::size_t ASize) const {
  TBlockAccess access;
  // With a wrong size or no card, APayload[1] is never read, so a short payload is not indexed.
  const auto slot = APayload.size() == ASize && FCard ? SlotOf(APayload[1]) : std::nullopt;
  if (!slot) {
    access.Refusal = Word(0);
    return access;
  }
  const auto& key = *slot == TKeySlot::A ? FLoadedKeyA : FLoadedKeyB;
  if (!key) {
    access.Refusal = Word(TStatus::kAuthError);
    return access;
  }
  access.Slot = *slot;
  access.Key = *key;
  return access;
}

Bytes TFirmware::DoReadBlock(const Bytes& APayload) const {
  const TBlockAccess access = BlockAccess(APayload, 2);
  if (!access.Refusal.empty())
    return access.Refusal;
  TBlock16 data{};
  const TAccessResult res = FCard->Read(APayload[0], access.Slot, access.Key, data);
  Bytes out = Word(StatusOf(res));
  // Data follows the status word only on success, giving 18 bytes.
  if (res == TAccessResult::Ok)
    out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes TFirmware::DoWriteBlock(const Bytes& APayload) {
  // The payload is the block number, key type and 16 data bytes.
  const TBlockAccess access = BlockAccess(APayload, 18);
  if (!access.Refusal.empty())
    return access.Refusal;
  TBlock16 data{};
  std::copy(APayload.begin() + 2, APayload.end(), data.begin());
  const int blockNo = APayload[0];
  // Writing into a copy leaves FCard untouched on refusal and lets StoreWrite decide how much of
  // the write to keep.
  TCard written = *FCard;
  const TAccessResult res = written.Write(blockNo, access.Slot, access.Key, data);
  if (res == TAccessResult::Ok)
    StoreWrite(written, blockNo);
  return Word(StatusOf(res));
}

Bytes TFirmware::DoSetupPerco(const Bytes& APayload) {
  // The payload is six key bytes, then block, offset, size and lbs.
  if (APayload.size() != 10)
    return Word(0);
  TEmissionParams p;
  p.Key = KeyAt(APayload, 0);
  p.BlockNo = APayload[6];
  p.Offset = APayload[7];
  p.Size = APayload[8];
  p.Lbs = APayload[9];
  // The field must fit in a 16-byte block: e.g. offset 8 with size 10 ends at 18 and is refused. A
  // refusal answers 0 and keeps the old parameters.
  if (p.Size < 1 || p.Size > 10 || p.Offset + p.Size > 16 || p.Lbs > 1)
    return Word(0);
  FEmission = p;
  return Word(TStatus::kExecuted);
}

Bytes TFirmware::DoMode(std::uint8_t& ASetting, const Bytes& APayload, bool AEmissionPrior) {
  // Value 2 is accepted but not stored; only 0 and 1 change the setting. Either way, the answer
  // reports the current value.
  const bool valid = APayload.size() == 1 && APayload[0] <= 2;
  if (valid && APayload[0] < 2)
    ASetting = APayload[0];
  if (!AEmissionPrior)
    return {ASetting};
  // The sorvel variant adds 0x00 and a validity flag, 0x01 for an accepted value.
  return {ASetting, 0x00, static_cast<std::uint8_t>(valid ? 0x01 : 0x00)};
}

Bytes TFirmware::DoConfig() const {
  char text[64];
  // Reports the stored parameters, not EffectiveEmission, so emission fault switches do not show
  // here; e.g. block 8, offset 0, size 4, lbs 0, mode 1, prior 0 gives "81:8,0,4,0;82:1;168:0".
  std::snprintf(text, sizeof text, "81:%d,%d,%d,%d;82:%d;168:%d", FEmission.BlockNo,
                FEmission.Offset, FEmission.Size, FEmission.Lbs, FMode, FEmissionPrior);
  return EncodeText(text);
}

namespace {

// Writes blocks 8..10 of a copy with one key slot; true when all three writes went through.
TAccessResult WriteLayoutBlocks(TCard& ACard, TKeySlot ASlot, const TKey6& AKey,
                                const std::array<TBlock16, 3>& ABlocks) {
  const int numbers[3] = {kLayoutBlock, kUserDataBlock, kValueBlock};
  // The loop stops at the first refused block, and blocks already written stay changed in ACard,
  // so callers pass a copy.
  for (int i = 0; i < 3; ++i) {
    const TAccessResult res =
        ACard.Write(numbers[i], ASlot, AKey, ABlocks[static_cast<std::size_t>(i)]);
    if (res != TAccessResult::Ok)
      return res;
  }
  return TAccessResult::Ok;
}

// Tries the keys in both slots; the card changes only when every block was written.
TAccessResult WriteLayoutWithKeys(TCard& ACard, const std::vector<TKey6>& AKeys,
                                  const std::array<TBlock16, 3>& ABlocks) {
  // Each key is tried in slot A, then B, on a fresh copy. With no success, the result is
  // AuthFailed unless some attempt failed otherwise, in which case the last such failure is kept;
  // an empty key list also gives AuthFailed.
  TAccessResult worst = TAccessResult::AuthFailed;
  for (const TKey6& key : AKeys) {
    for (TKeySlot slot : {TKeySlot::A, TKeySlot::B}) {
      TCard copy = ACard;
      const TAccessResult res = WriteLayoutBlocks(copy, slot, key, ABlocks);
      if (res == TAccessResult::Ok) {
        ACard = copy;
        return res;
      }
      if (res != TAccessResult::AuthFailed)
        worst = res;
    }
  }
  return worst;
}

}  // namespace

Bytes TFirmware::DoIssue(const Bytes& APayload) {
  // Layout number, emitent, emission, value field, factory key, then the user data.
  constexpr std::size_t kEmitentAt = 1;
  constexpr std::size_t kEmissionAt = kEmitentAt + kEmitentBytes;
  constexpr std::size_t kValueAt = kEmissionAt + kEmissionBytes;
  constexpr std::size_t kKeyAt = kValueAt + 4;
  constexpr std::size_t kUserDataAt = kKeyAt + 6;
  // Refused when the payload is too short, there is no card, the card is not Classic, or it has
  // too few blocks for kValueBlock.
  if (APayload.size() < kUserDataAt || !FCard || !FCard->IsClassic() ||
      FCard->BlockCount() <= kValueBlock) {
    return Word(0);
  }
  // An unknown layout number or too much user data is refused as well.
  if (!FindCardLayout(APayload[0]) || APayload.size() - kUserDataAt > kMaxUserData)
    return Word(0);
  TIssuedLayout layout;
  layout.Layout = APayload[0];
  layout.Emitent = LittleEndian(APayload.data() + kEmitentAt, kEmitentBytes);
  layout.Emission =
      static_cast<std::uint16_t>(LittleEndian(APayload.data() + kEmissionAt, kEmissionBytes));
  layout.Value = LittleEndian(APayload.data() + kValueAt, 4);
  const TKey6 key = KeyAt(APayload, kKeyAt);
  layout.UserData.assign(APayload.begin() + kUserDataAt, APayload.end());
  // Only the key from the payload is tried; the card changes only when all three blocks were
  // written.
  const TAccessResult res = WriteLayoutWithKeys(*FCard, {key}, layout.Encode());
  if (res == TAccessResult::Ok)
    FIssueKey = key;
  return Word(StatusOf(res));
}

Bytes TFirmware::DoClear() {
  // The answer is one byte: the cleared layout's number, 0x00 when the sector is readable but
  // holds no layout, and 0xFF when nothing was done.
  constexpr std::uint8_t kNotDone = 0xFF;
  if (!FCard || !FCard->IsClassic() || FCard->BlockCount() <= kValueBlock)
    return {kNotDone};
  const std::vector<TKey6> keys = KeyRing();
  const auto layout = ReadLayout(*FCard, keys);
  if (!layout) {
    // This probe tells an unreadable layout sector from a readable one that holds no layout.
    TBlock16 probe;
    for (const TKey6& key : keys) {
      for (TKeySlot slot : {TKeySlot::A, TKeySlot::B}) {
        if (FCard->Read(kLayoutBlock, slot, key, probe) == TAccessResult::Ok)
          return {0x00};
      }
    }
    return {kNotDone};  // the layout sector cannot be read with any key the reader knows
  }
  // Writes value-initialised blocks over all three layout blocks, trying every key of the ring.
  if (WriteLayoutWithKeys(*FCard, keys, {}) != TAccessResult::Ok)
    return {kNotDone};
  return {static_cast<std::uint8_t>(layout->Layout)};
}

// Takes over a block write done on a copy of the card, or only part of it (or nothing) when a
// write switch is on.
void TFirmware::StoreWrite(const TCard& AWritten, int ABlock) {
  // Without a write switch, the whole written copy becomes the card.
  if (!FWriteFaulted) {
    FCard = AWritten;
    return;
  }
  // Nothing is kept, yet DoWriteBlock still answers executed.
  if (FFaults.WriteNotStored || FFaults.WritePartial <= 0)
    return;
  TBlock16 stored = FCard->RawBlock(ABlock);
  // The new bytes overwrite only the front of the old block, capped at 15 so at least the last
  // byte stays old; e.g. WritePartial 4 stores bytes 0..3 and keeps 4..15.
  const auto n = static_cast<std::ptrdiff_t>(std::min(FFaults.WritePartial, 15));
  std::copy_n(AWritten.RawBlock(ABlock).begin(), n, stored.begin());
  FCard->SetRawBlock(ABlock, stored);
}

TEmissionParams TFirmware::EffectiveEmission() const {
  // Only the block and key can be redirected; offset, size and lbs stay as stored.
  TEmissionParams p = FEmission;
  if (FFaults.EmissionBlock >= 0)
    p.BlockNo = static_cast<std::uint8_t>(FFaults.EmissionBlock);
  if (FFaults.EmissionKey)
    p.Key = *FFaults.EmissionKey;
  return p;
}

std::vector<TKey6> TFirmware::KeyRing() const {
  // Order: emission key, issue key, transport key, duplicates skipped; while FIssueKey still holds
  // its initial transport key, at most two keys remain.
  std::vector<TKey6> keys{EffectiveEmission().Key};
  for (const TKey6& k : {FIssueKey, kTransportKey}) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end())
      keys.push_back(k);
  }
  return keys;
}

TContentSettings TFirmware::ContentSettings() const {
  // The content answers use the effective emission and the key ring, so emission fault switches
  // show there but not in DoConfig.
  return {.Emission = EffectiveEmission(),
          .Keys = KeyRing(),
          .Mode = FMode,
          .EmissionPrior = FEmissionPrior};
}

}  // namespace kiren::sim
