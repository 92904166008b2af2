/*
 * Models the virtual reader's card. TCard::Make lays out a card's memory in the transport setting.
 * Authenticate, Read and Write check each keyed access in two stages: first the key against the
 * sector trailer, then the sector's decoded access bits against the protocol headers' rights
 * functions. TAccessBits::Decode and Encode convert between the three trailer access bytes and
 * four 3-bit conditions. The issued-layout functions pack and unpack blocks 8 to 10, holding the
 * value in a Mifare value block, and the preset table maps console names to factories built on
 * Make and raw block writes.
 */
#include "sim/card.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "protocol/card_layouts.h"

namespace kiren::sim {

namespace {

// Collects bit ABit of each of the four conditions into one nibble, with group i in bit i. ABit 2
// gathers C1, 1 gathers C2 and 0 gathers C3, because each condition is stored as C1*4 + C2*2 + C3.
std::uint8_t Nibble(const std::array<std::uint8_t, 4>& AC, int ABit) {
  std::uint8_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (AC[static_cast<std::size_t>(i)] >> ABit & 1)
      n |= static_cast<std::uint8_t>(1 << i);
  }
  return n;
}

}  // namespace

// ---- Access conditions -------------------------------------------------------------------

std::optional<TAccessBits> TAccessBits::Decode(std::uint8_t AB6, std::uint8_t AB7,
                                               std::uint8_t AB8) {
  // The last argument is passed as 0. Only the Consistent flag and the per-block bits of the
  // result are used.
  const TAccessConditions decoded = DecodeAccessConditions(AB6, AB7, AB8, 0);
  if (!decoded.Consistent)
    return std::nullopt;
  TAccessBits bits;
  // Fills one entry per data group the decoder reports. The trailer's condition always goes to
  // index 3.
  for (std::size_t i = 0; i < decoded.Blocks.size(); ++i)
    bits.C[i] = decoded.Blocks[i].Bits;
  bits.C[3] = decoded.Trailer.Bits;
  return bits;
}

// Byte 6 holds inverted C2|C1, byte 7 C1|inverted C3, byte 8 C3|C2. Example for the transport
// setting C = {0,0,0,1}: c1 = 0, c2 = 0 and c3 = 8, which gives FF, 07 and 80.
std::array<std::uint8_t, 3> TAccessBits::Encode() const {
  const std::uint8_t c1 = Nibble(C, 2), c2 = Nibble(C, 1), c3 = Nibble(C, 0);
  return {static_cast<std::uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)),
          static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0x0F)),
          static_cast<std::uint8_t>(c3 << 4 | c2)};
}

bool KeyBReadable(std::uint8_t ATrailerC) {
  return TrailerRights(ATrailerC).KeyBRead != TAccessKeys::Never;
}

namespace {

// AKeys is treated as a bit set. The slot is permitted when the bit of its own key is set in it.
bool Permits(TAccessKeys AKeys, TKeySlot ASlot) {
  const TAccessKeys key = ASlot == TKeySlot::A ? TAccessKeys::KeyA : TAccessKeys::KeyB;
  return (static_cast<std::uint8_t>(AKeys) & static_cast<std::uint8_t>(key)) != 0;
}

}  // namespace

bool DataAccessAllowed(std::uint8_t AC, TKeySlot ASlot, bool AWrite) {
  const TDataBlockAccess rights = DataBlockRights(AC);
  return Permits(AWrite ? rights.Write : rights.Read, ASlot);
}

bool TrailerAccessAllowed(std::uint8_t AC, TKeySlot ASlot, TTrailerPart APart, bool AWrite) {
  const TTrailerAccess rights = TrailerRights(AC);
  switch (APart) {
    // The key A part can only ever be written. A request to read key A always falls through as
    // false, so Read never reveals it.
    case TTrailerPart::KeyA:
      return AWrite && Permits(rights.KeyAWrite, ASlot);
    case TTrailerPart::AccessBits:
      return Permits(AWrite ? rights.AccessBitsWrite : rights.AccessBitsRead, ASlot);
    case TTrailerPart::KeyB:
      return Permits(AWrite ? rights.KeyBWrite : rights.KeyBRead, ASlot);
  }
  // Reached only for a TTrailerPart value outside the three cases above.
  return false;
}

// ---- Card --------------------------------------------------------------------------------

TCard TCard::Make(TCardKind AKind, const Bytes& AUid) {
  TCard card;
  card.FKind = AKind;
  // A UID of any length other than 4 or 7 is silently replaced by the kind's default, not
  // rejected.
  card.FUid = (AUid.size() == 4 || AUid.size() == 7) ? AUid : DefaultUid(AKind);
  // Ultralight and DESFire cards keep an empty block list, so every keyed access on them returns
  // NoBlock.
  if (!card.IsClassic())
    return card;
  int blocks = 0;
  for (int s = 0; s < card.SectorCount(); ++s)
    blocks += SectorBlockCount(s);
  // The memory must be sized before the trailers are set, because SetRawBlock goes through at()
  // and throws on an index beyond the vector.
  card.FBlocks.assign(static_cast<std::size_t>(blocks), TBlock16{});
  for (int s = 0; s < card.SectorCount(); ++s) {
    card.SetTrailer(s, kTransportKey, kTransportAccess, kTransportKey);
  }
  TBlock16 b0{};
  std::copy(card.FUid.begin(), card.FUid.end(), b0.begin());
  std::size_t pos = card.FUid.size();
  // Only a 4-byte UID gets a check byte, the XOR of its four bytes. For 04 11 22 33 this is 04, so
  // block 0 starts 04 11 22 33 04 08 04 00.
  if (card.FUid.size() == 4) {
    b0[pos++] =
        static_cast<std::uint8_t>(card.FUid[0] ^ card.FUid[1] ^ card.FUid[2] ^ card.FUid[3]);
  }
  b0[pos++] = card.SAK();
  b0[pos++] = static_cast<std::uint8_t>(card.TypeWord() >> 8);
  // The type word is stored high byte first, right after the SAK.
  b0[pos] = static_cast<std::uint8_t>(card.TypeWord());
  card.FBlocks[0] = b0;
  return card;
}

std::uint16_t TCard::TypeWord() const {
  switch (FKind) {
    case TCardKind::Classic4K:
      return 0x0200;
    case TCardKind::Ultralight:
      return 0x4400;
    case TCardKind::DESFire:
      return 0x4403;
    default:
      // Classic 1K, Mini and Plus S 1K all report 0x0400.
      return 0x0400;
  }
}

std::uint8_t TCard::SAK() const {
  switch (FKind) {
    case TCardKind::Classic1K:
      return 0x08;
    case TCardKind::Classic4K:
      return 0x18;
    case TCardKind::Mini:
      return 0x09;
    case TCardKind::PlusS1K:
      return 0x88;
    case TCardKind::Ultralight:
      return 0x00;
    case TCardKind::DESFire:
      return 0x20;
  }
  return 0;
}

std::string TCard::KindName() const {
  switch (FKind) {
    case TCardKind::Classic1K:
      return "Mifare Classic 1K";
    case TCardKind::Classic4K:
      return "Mifare Classic 4K";
    case TCardKind::Mini:
      return "Mifare Mini";
    case TCardKind::PlusS1K:
      return "Mifare Plus S 1K";
    case TCardKind::Ultralight:
      return "Mifare Ultralight";
    case TCardKind::DESFire:
      return "DESFire";
  }
  return {};
}

bool TCard::IsClassic() const {
  return FKind != TCardKind::Ultralight && FKind != TCardKind::DESFire;
}

int TCard::SectorCount() const {
  switch (FKind) {
    case TCardKind::Classic4K:
      return 40;
    case TCardKind::Mini:
      return 5;
    case TCardKind::Classic1K:
    case TCardKind::PlusS1K:
      return 16;
    default:
      return 0;
  }
}

bool TCard::IsTrailer(int ABlock) const {
  // The upper bound is checked here so that blocks past this card's memory are never classed as
  // trailers.
  return ABlock < BlockCount() && IsTrailerBlock(ABlock);
}

void TCard::SetRawBlock(int ABlock, const TBlock16& AData) {
  // at() throws std::out_of_range for an index outside the memory, negative ones included.
  FBlocks.at(static_cast<std::size_t>(ABlock)) = AData;
}

void TCard::SetTrailer(int ASector, const TKey6& AKeyA, const std::array<std::uint8_t, 4>& AAccess,
                       const TKey6& AKeyB) {
  // Trailer layout: key A in bytes 0..5, access bytes in 6..9, key B in 10..15.
  TBlock16 t{};
  std::copy(AKeyA.begin(), AKeyA.end(), t.begin());
  std::copy(AAccess.begin(), AAccess.end(), t.begin() + 6);
  std::copy(AKeyB.begin(), AKeyB.end(), t.begin() + 10);
  SetRawBlock(SectorTrailer(ASector), t);
}

std::optional<TAccessBits> TCard::AccessOf(int ASector) const {
  const TBlock16& t = RawBlock(SectorTrailer(ASector));
  // Byte 9 plays no part in the conditions; only bytes 6..8 are decoded.
  return TAccessBits::Decode(t[6], t[7], t[8]);
}

TAccessResult TCard::Authenticate(int ABlock, TKeySlot ASlot, const TKey6& AKey) const {
  // Key checks alone happen here. Consistency of the access bits and the rights are left to Read
  // and Write.
  if (!IsClassic() || ABlock < 0 || ABlock >= BlockCount())
    return TAccessResult::NoBlock;
  const TBlock16& t = RawBlock(TrailerOfBlock(ABlock));
  // Key B sits at offset 10 of the trailer, key A at offset 0.
  const auto first = t.begin() + (ASlot == TKeySlot::A ? 0 : 10);
  return std::equal(AKey.begin(), AKey.end(), first) ? TAccessResult::Ok
                                                     : TAccessResult::AuthFailed;
}

namespace {

std::uint8_t DataCondition(const TAccessBits& ABits, int ABlock) {
  // AccessGroupOf maps the block to the index of its data group in C.
  return ABits.C[static_cast<std::size_t>(AccessGroupOf(ABlock))];
}

bool KeyUsable(const TAccessBits& ABits, TKeySlot ASlot) {
  // Key A is always usable. Key B authenticates but is refused as soon as the trailer's condition
  // lets key B be read.
  return ASlot == TKeySlot::A || !KeyBReadable(ABits.C[3]);
}

}  // namespace

TAccessResult TCard::Read(int ABlock, TKeySlot ASlot, const TKey6& AKey, TBlock16& AOut) const {
  const TAccessResult auth = Authenticate(ABlock, ASlot, AKey);
  if (auth != TAccessResult::Ok)
    return auth;
  const int sector = SectorOf(ABlock);
  // A sector whose access bytes disagree with their inverted copies is blocked for good: not
  // even its trailer can be read.
  const auto access = AccessOf(sector);
  if (!access || !KeyUsable(*access, ASlot))
    return TAccessResult::Denied;
  const TAccessBits& bits = *access;
  const TBlock16& raw = RawBlock(ABlock);
  if (!IsTrailer(ABlock)) {
    if (!DataAccessAllowed(DataCondition(bits, ABlock), ASlot, false)) {
      return TAccessResult::Denied;
    }
    AOut = raw;
    return TAccessResult::Ok;
  }
  // The output starts as zeros, so key A always reads back as zeros, and any part the key may not
  // read stays zero. The read still returns Ok.
  AOut = TBlock16{};
  const std::uint8_t c = bits.C[3];
  if (TrailerAccessAllowed(c, ASlot, TTrailerPart::AccessBits, false)) {
    // Copies all four bytes 6..9, including the byte that plays no part in the conditions.
    std::copy(raw.begin() + 6, raw.begin() + 10, AOut.begin() + 6);
  }
  if (TrailerAccessAllowed(c, ASlot, TTrailerPart::KeyB, false)) {
    std::copy(raw.begin() + 10, raw.end(), AOut.begin() + 10);
  }
  return TAccessResult::Ok;
}

TAccessResult TCard::Write(int ABlock, TKeySlot ASlot, const TKey6& AKey, const TBlock16& AData) {
  const TAccessResult auth = Authenticate(ABlock, ASlot, AKey);
  if (auth != TAccessResult::Ok)
    return auth;
  const int sector = SectorOf(ABlock);
  const auto current = AccessOf(sector);
  // Block 0 stays read-only for every key, even after a successful authentication.
  if (!current || !KeyUsable(*current, ASlot) || ABlock == 0)
    return TAccessResult::Denied;
  const TAccessBits& bits = *current;
  if (!IsTrailer(ABlock)) {
    if (!DataAccessAllowed(DataCondition(bits, ABlock), ASlot, true)) {
      return TAccessResult::Denied;
    }
    SetRawBlock(ABlock, AData);
    return TAccessResult::Ok;
  }
  const std::uint8_t c = bits.C[3];
  const bool keyA = TrailerAccessAllowed(c, ASlot, TTrailerPart::KeyA, true);
  const bool access = TrailerAccessAllowed(c, ASlot, TTrailerPart::AccessBits, true);
  const bool keyB = TrailerAccessAllowed(c, ASlot, TTrailerPart::KeyB, true);
  // A trailer write succeeds when at least one part may be written. The parts the key may not
  // write silently keep their old bytes.
  if (!keyA && !access && !keyB)
    return TAccessResult::Denied;
  // Inconsistent access bits would lock the sector for good; refuse them.
  if (access && !TAccessBits::Decode(AData[6], AData[7], AData[8]))
    return TAccessResult::Denied;
  // Starts from the stored trailer so that the parts which are not permitted are preserved.
  TBlock16 t = RawBlock(ABlock);
  if (keyA)
    std::copy(AData.begin(), AData.begin() + 6, t.begin());
  if (access)
    std::copy(AData.begin() + 6, AData.begin() + 10, t.begin() + 6);
  if (keyB)
    std::copy(AData.begin() + 10, AData.end(), t.begin() + 10);
  SetRawBlock(ABlock, t);
  return TAccessResult::Ok;
}

std::string TCard::DumpSector(int ASector) const {
  // An unknown sector, or a card with no Classic memory, yields an empty string.
  if (!IsClassic() || ASector < 0 || ASector >= SectorCount())
    return {};
  std::string text;
  char line[96];
  for (int b = SectorFirstBlock(ASector); b <= SectorTrailer(ASector); ++b) {
    const TBlock16& d = RawBlock(b);
    std::snprintf(line, sizeof line, "blk %3d:", b);
    text += line;
    for (std::uint8_t v : d) {
      std::snprintf(line, sizeof line, " %02X", v);
      text += line;
    }
    text += "\n";
  }
  const TBlock16& t = RawBlock(SectorTrailer(ASector));
  const auto bits = TAccessBits::Decode(t[6], t[7], t[8]);
  if (!bits) {
    text += "access: inconsistent (sector locked)\n";
    return text;
  }
  text += "access C1C2C3:";
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = bits->C[static_cast<std::size_t>(i)];
    // Prints each condition as its three bits, C1 C2 C3. The trailer's 1 is printed as "trailer
    // 001".
    std::snprintf(line, sizeof line, " %s%d%d%d", i == 3 ? "trailer " : "", c >> 2 & 1, c >> 1 & 1,
                  c & 1);
    text += line;
  }
  text += "\n";
  return text;
}

// ---- Issued layouts ----------------------------------------------------------------------

namespace {

constexpr std::uint8_t kSignature[3] = {'K', 'R', 'N'};

// Writes the ASize low bytes of AValue, least significant first. For example, emitent 100 over 4
// bytes is 64 00 00 00.
void PutLE(TBlock16& ABlock, std::size_t APos, std::uint32_t AValue, int ASize) {
  for (int i = 0; i < ASize; ++i) {
    ABlock[APos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(AValue >> (8 * i));
  }
}

}  // namespace

bool TIssuedLayout::HasValue() const {
  const TCardLayout* layout = FindCardLayout(Layout);
  return layout && layout->HasValue;
}

std::array<TBlock16, 3> TIssuedLayout::Encode() const {
  std::array<TBlock16, 3> blocks{};
  TBlock16& head = blocks[0];
  std::copy(std::begin(kSignature), std::end(kSignature), head.begin());
  head[3] = static_cast<std::uint8_t>(Layout);
  PutLE(head, 4, Emitent, 4);
  PutLE(head, 8, Emission, 2);
  // User data longer than 14 bytes is truncated, and byte 10 records the stored length. Block 9's
  // bytes 14 and 15 stay zero.
  const std::size_t n = std::min(UserData.size(), kMaxUserData);
  head[10] = static_cast<std::uint8_t>(n);
  std::copy(UserData.begin(), UserData.begin() + static_cast<std::ptrdiff_t>(n), blocks[1].begin());
  // Layouts without a value keep block 10 all zeros.
  if (HasValue())
    blocks[2] = MakeValueBlock(Value, kValueBlock);
  return blocks;
}

std::optional<TIssuedLayout> TIssuedLayout::Decode(const TBlock16& ALayoutBlock,
                                                   const TBlock16& AUserBlock,
                                                   const TBlock16& AValueBlock) {
  if (!std::equal(std::begin(kSignature), std::end(kSignature), ALayoutBlock.begin())) {
    return std::nullopt;
  }
  const std::uint8_t layout = ALayoutBlock[3];
  // The length byte is checked before it is used as a count into the 16-byte user block.
  if (!FindCardLayout(layout) || ALayoutBlock[10] > kMaxUserData)
    return std::nullopt;
  TIssuedLayout l;
  l.Layout = layout;
  l.Emitent = LittleEndian(ALayoutBlock.data() + 4, 4);
  l.Emission = static_cast<std::uint16_t>(LittleEndian(ALayoutBlock.data() + 8, 2));
  l.UserData.assign(AUserBlock.begin(), AUserBlock.begin() + ALayoutBlock[10]);
  // A value block that fails the integrity checks decodes as 0 and does not reject the layout.
  if (l.HasValue())
    l.Value = ParseValueBlock(AValueBlock).value_or(0);
  return l;
}

// Example for the value FFFFFFFF at address 10: FF FF FF FF 00 00 00 00 FF FF FF FF 0A F5 0A F5.
TBlock16 MakeValueBlock(std::uint32_t AValue, std::uint8_t AAddr) {
  TBlock16 b{};
  PutLE(b, 0, AValue, 4);
  PutLE(b, 4, ~AValue, 4);
  PutLE(b, 8, AValue, 4);
  b[12] = AAddr;
  b[13] = static_cast<std::uint8_t>(~AAddr);
  b[14] = AAddr;
  b[15] = static_cast<std::uint8_t>(~AAddr);
  return b;
}

std::optional<std::uint32_t> ParseValueBlock(const TBlock16& ABlock) {
  const std::uint32_t v = LittleEndian(ABlock.data(), 4);
  if (LittleEndian(ABlock.data() + 4, 4) != ~v || LittleEndian(ABlock.data() + 8, 4) != v)
    return std::nullopt;
  // The address bytes are only checked against each other, never against the block they came from.
  if (ABlock[12] != ABlock[14] || (ABlock[12] ^ ABlock[13]) != 0xFF ||
      (ABlock[14] ^ ABlock[15]) != 0xFF) {
    return std::nullopt;
  }
  return v;
}

// ---- Presets -----------------------------------------------------------------------------

Bytes DefaultUid(TCardKind AKind) {
  switch (AKind) {
    case TCardKind::Ultralight:
      return {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    case TCardKind::DESFire:
      return {0x04, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0x80};
    case TCardKind::Classic4K:
      return {0x5E, 0x6F, 0x7A, 0x8B};
    default:
      return {0xA1, 0xB2, 0xC3, 0xD4};
  }
}

Bytes PresetUserData() {
  return {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
}

TCard NewClassic1K(const Bytes& AUid) {
  return TCard::Make(TCardKind::Classic1K, AUid);
}

TCard WrittenClassic1K(const Bytes& AUid) {
  TCard card = NewClassic1K(AUid);
  // The remaining eleven bytes of the block are zero-filled.
  card.SetRawBlock(kWrittenCodeBlock, {0x01, 0x23, 0x45, 0x67, 0x89});
  card.SetTrailer(SectorOf(kWrittenCodeBlock), kWrittenKeyA, kSecuredAccess, kWrittenKeyB);
  return card;
}

TCard IssuedClassic1K(int ALayout, const Bytes& AUid) {
  TCard card = NewClassic1K(AUid);
  TIssuedLayout layout;
  // Layout must be set before HasValue is called, because HasValue looks up this number.
  layout.Layout = ALayout;
  layout.Emitent = kPresetEmitent;
  layout.Emission = kPresetEmission;
  layout.Value = layout.HasValue() ? 0xFFFFFFFFu : 0u;
  layout.UserData = PresetUserData();
  const auto blocks = layout.Encode();
  // Raw writes bypass the keys, and the sector 2 trailer keeps its transport setting.
  card.SetRawBlock(kLayoutBlock, blocks[0]);
  card.SetRawBlock(kUserDataBlock, blocks[1]);
  card.SetRawBlock(kValueBlock, blocks[2]);
  return card;
}

namespace {

using TPresetFactory = TCard (*)(const Bytes&);

struct TPreset {
  const char* Name;
  TPresetFactory Make;
};

template <TCardKind AKind>
TCard Plain(const Bytes& AUid) {
  return TCard::Make(AKind, AUid);
}

template <int ALayout>
TCard Issued(const Bytes& AUid) {
  // A preset with a layout number out of range fails at compile time.
  static_assert(ALayout >= kMinLayout && ALayout <= kMaxLayout);
  return IssuedClassic1K(ALayout, AUid);
}

// In the order the console lists them. The issued presets are named by the console's words
// for the layouts (sim/README.md); what each layout holds comes from the layout table.
constexpr TPreset kPresets[] = {
    {"new1k", Plain<TCardKind::Classic1K>},
    {"written", WrittenClassic1K},
    {"sorvel", Issued<1>},
    {"devu", Issued<2>},
    {"combined", Issued<3>},
    {"user", Issued<4>},
    {"user-value", Issued<5>},
    {"4k", Plain<TCardKind::Classic4K>},
    {"mini", Plain<TCardKind::Mini>},
    {"plus", Plain<TCardKind::PlusS1K>},
    {"ultralight", Plain<TCardKind::Ultralight>},
    {"desfire", Plain<TCardKind::DESFire>},
};

}  // namespace

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (const TPreset& p : kPresets)
    names.emplace_back(p.Name);
  return names;
}

std::optional<TCard> MakePreset(const std::string& AName, const Bytes& AUid) {
  // Linear, case-sensitive search in table order. An unknown name gives an empty result, and AUid
  // is passed on unchanged to the factory.
  for (const TPreset& p : kPresets) {
    if (AName == p.Name)
      return p.Make(AUid);
  }
  return std::nullopt;
}

}  // namespace kiren::sim
