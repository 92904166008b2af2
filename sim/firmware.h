// Firmware of the virtual card reader: takes the bytes the host writes, answers with frames.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "sim/card.h"
#include "sim/card_content.h"
#include "sim/faults.h"

namespace kiren::sim {

class TFirmware {
 public:
  static constexpr const char* kDefaultVersion = "Kiren-M1 v5.3";

  TFirmware();

  // Bytes written by the host: may hold part of a frame or several frames. Every complete
  // request with a valid CRC is answered; the answers are returned concatenated (possibly
  // empty). ADelayMs, when given, receives the delay the host should wait before sending.
  // Garbage, bad CRCs and unknown commands get no answer.
  Bytes Receive(const Bytes& AHostBytes, int* ADelayMs = nullptr);

  // Card in the field.
  void PutCard(const TCard& ACard);
  void RemoveCard();
  // The card in the field (or the next one put there) leaves right after its AWrites-th block
  // write command, as when it is taken away in the middle of a card-code write; 0: off.
  void PullCardAfterWrites(int AWrites);
  // Right before the AAt-th request of command ACmd from now on (1-based) is served, the card in
  // the field (or the empty field) is replaced by a new transport Classic 1K card with AUid (4
  // or 7 bytes), as when a hand swaps cards at that moment. One shot; a new call replaces it.
  void SwapCardAt(std::uint8_t ACmd, int AAt, const Bytes& AUid);
  void CancelSwap();
  // "at command A3 in 2 request(s) to UID ..." or "none".
  std::string SwapState() const;
  // Takes the card away and returns it as it leaves (empty when there was none).
  std::optional<TCard> TakeCard();
  bool HasCard() const;
  std::optional<TCard> Card() const;

  // Reader settings.
  void SetVersion(const std::string& AText);  // UTF-8, sent in Windows-1251
  std::string Version() const;
  void SetFaults(const TFaults& AFaults);
  TFaults Faults() const;
  void SetEmissionParams(const TEmissionParams& AParams);
  TEmissionParams EmissionParams() const;
  std::uint8_t Mode() const;
  std::uint8_t EmissionPrior() const;

  // Requests answered or swallowed so far (command byte + payload), newest last; keeps the
  // latest 256.
  std::vector<Bytes> History() const;
  void ClearHistory();

 private:
  mutable std::mutex FLock;
  Bytes FRx;
  std::string FVersion = kDefaultVersion;
  TFaults FFaults;
  TEmissionParams FEmission;
  std::uint8_t FMode = 0;
  std::uint8_t FEmissionPrior = 0;
  std::optional<TKey6> FLoadedKeyA, FLoadedKeyB;
  TKey6 FIssueKey = kTransportKey;
  std::optional<TCard> FCard;
  std::vector<Bytes> FHistory;
  bool FWriteFaulted = false;
  int FPullAfterWrites = 0;
  struct TSwap {
    std::uint8_t Cmd = 0;
    int Left = 1;  // requests of Cmd until the swap, this one included
    Bytes Uid;
  };
  std::optional<TSwap> FSwap;
  int FWritesToCard = 0;  // block write commands since the card came  // the write switches apply
                          // to the request being executed

  // The key slot and loaded key of a block read or write whose payload must hold ASize bytes;
  // Refusal is the answer instead when the access cannot go to the card.
  struct TBlockAccess {
    Bytes Refusal;
    TKeySlot Slot = TKeySlot::A;
    TKey6 Key{};
  };
  TBlockAccess BlockAccess(const Bytes& APayload, std::size_t ASize) const;

  std::optional<Bytes> NextRequest();
  Bytes Answer(const Bytes& ARequest, int& ADelayMs);
  Bytes Execute(std::uint8_t ACmd, const Bytes& APayload, bool& AHasAnswer);

  Bytes DoStatus() const;
  Bytes DoCardType() const;
  Bytes DoLoadKey(const Bytes& APayload);
  Bytes DoReadBlock(const Bytes& APayload) const;
  Bytes DoWriteBlock(const Bytes& APayload);
  void StoreWrite(const TCard& AWritten, int ABlock);
  Bytes DoSetupPerco(const Bytes& APayload);
  Bytes DoMode(std::uint8_t& ASetting, const Bytes& APayload, bool AEmissionPrior);
  Bytes DoConfig() const;
  Bytes DoIssue(const Bytes& APayload);
  Bytes DoClear();
  TContentSettings ContentSettings() const;
  // Keys the reader tries on its own: the emission key, the last factory key, the transport key.
  std::vector<TKey6> KeyRing() const;
  // The emission parameters the reader really reads with (the stored ones unless a fault
  // switch points elsewhere).
  TEmissionParams EffectiveEmission() const;
};

}  // namespace kiren::sim
