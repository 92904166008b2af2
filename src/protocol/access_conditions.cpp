/*
 * Turns the access bytes 6-9 of a MIFARE Classic sector trailer into rights per key, and turns
 * those rights into Russian text. DecodeAccessConditions takes each block's C1 C2 C3 out of bytes
 * 7 and 8 and checks them against the inverted copies. It then looks them up in the two tables and
 * strips key B from the data-block rights when the trailer lets key B be read.
 * AccessConditionsText formats a decoded result and names blocks by number only when the trailer's
 * block number is given.
 */
#include "protocol/access_conditions.h"

#include "base/text_utils.h"
#include "protocol/sectors.h"

namespace kiren {

namespace {

constexpr auto N = TAccessKeys::Never;
constexpr auto A = TAccessKeys::KeyA;
constexpr auto B = TAccessKeys::KeyB;
constexpr auto AB = TAccessKeys::KeyAOrB;

// Data blocks, indexed by C1 C2 C3: read, write, increment, decrement/transfer/restore.
constexpr std::array<std::array<TAccessKeys, 4>, 8> kDataTable{{
    {AB, AB, AB, AB},  // 000 transport configuration
    {AB, N, N, AB},    // 001 value block
    {AB, N, N, N},     // 010 read/write block
    {B, B, N, N},      // 011
    {AB, B, N, N},     // 100
    {B, N, N, N},      // 101
    {AB, B, B, AB},    // 110 value block
    {N, N, N, N},      // 111
}};

// Sector trailer, indexed by C1 C2 C3: key A write, access bits read and write, key B read and
// write.
constexpr std::array<std::array<TAccessKeys, 5>, 8> kTrailerTable{{
    {A, A, N, A, A},   // 000 key B readable
    {A, A, A, A, A},   // 001 key B readable, transport configuration
    {N, A, N, A, N},   // 010 key B readable
    {B, AB, B, N, B},  // 011
    {B, AB, N, N, B},  // 100
    {N, AB, B, N, N},  // 101
    {N, AB, N, N, N},  // 110
    {N, AB, N, N, N},  // 111
}};

bool Bit(std::uint8_t AByte, int ABit) {
  return (AByte >> ABit) & 1;
}

// C1 C2 C3 of block ABlock (3 for the trailer) from the plain bits of bytes 7 and 8.
std::uint8_t ConditionBits(std::uint8_t AByte7, std::uint8_t AByte8, int ABlock) {
  // C1 is bit 4+ABlock of byte 7, C2 is bit ABlock of byte 8, and C3 is bit 4+ABlock of byte 8.
  // Example: bytes FF 07 80 give 000 for blocks 0-2. For the trailer (block 3) they give C1 = bit
  // 7 of 07 = 0, C2 = bit 3 of 80 = 0 and C3 = bit 7 of 80 = 1, so 001.
  const int c1 = Bit(AByte7, 4 + ABlock);
  const int c2 = Bit(AByte8, ABlock);
  const int c3 = Bit(AByte8, 4 + ABlock);
  return static_cast<std::uint8_t>(c1 << 2 | c2 << 1 | c3);
}

// Byte 6 holds ~C2 (high nibble) and ~C1 (low nibble); byte 7's low nibble holds ~C3.
bool InvertedCopiesMatch(std::uint8_t AByte6, std::uint8_t AByte7, std::uint8_t AByte8) {
  // Example with FF 07 80: the low nibble of ~FF is 0 and equals C1 = 07>>4 = 0. The high nibble
  // of ~FF is 0 and equals C2 = 80&0F = 0. The low nibble of ~07 is 8 and equals C3 = 80>>4 = 8,
  // so the copies match. The masks after each ~ drop the high bits that promotion to int sets.
  const std::uint8_t c1 = AByte7 >> 4, c2 = AByte8 & 0x0F, c3 = AByte8 >> 4;
  return (~AByte6 & 0x0F) == c1 && ((~AByte6 >> 4) & 0x0F) == c2 && (~AByte7 & 0x0F) == c3;
}

TAccessKeys WithoutKeyB(TAccessKeys AKeys) {
  // Keeps only the KeyA bit of the two-bit set: KeyAOrB becomes KeyA and KeyB becomes Never.
  return static_cast<TAccessKeys>(static_cast<std::uint8_t>(AKeys) &
                                  static_cast<std::uint8_t>(TAccessKeys::KeyA));
}

std::string BitsText(std::uint8_t ABits) {
  std::string out;
  // Prints C1 first, so the value 1 reads as 001.
  for (int i = 2; i >= 0; --i)
    out += Bit(ABits, i) ? '1' : '0';
  return out;
}

// Names of the data block ABlock (0-2) of the sector whose trailer is ATrailerBlock.
std::string DataBlockName(int ABlock, int ATrailerBlock) {
  if (ATrailerBlock < 0)
    return "Блок " + std::to_string(ABlock) + " сектора";
  // The sector's first block is ATrailerBlock + 1 minus its block count. A small sector names one
  // block per condition; a large one names a group of kLargeSectorGroupBlocks blocks. Example:
  // trailer 143 of a 16-block sector starts at 128, so with groups of five, condition 1 covers
  // blocks 133–137.
  const int sectorBlocks = SectorBlockCount(SectorOf(ATrailerBlock));
  const int sectorStart = ATrailerBlock + 1 - sectorBlocks;
  if (sectorBlocks == kSmallSectorBlocks)
    return "Блок " + std::to_string(sectorStart + ABlock);
  const int first = sectorStart + ABlock * kLargeSectorGroupBlocks;
  return "Блоки " + std::to_string(first) + "–" +
         std::to_string(first + kLargeSectorGroupBlocks - 1);
}

std::string TrailerName(int ATrailerBlock) {
  return ATrailerBlock < 0 ? std::string("Трейлер сектора")
                           : "Трейлер сектора (блок " + std::to_string(ATrailerBlock) + ")";
}

}  // namespace

TDataBlockAccess DataBlockRights(std::uint8_t ABits) {
  // The mask keeps the index within the eight table rows; higher bits are ignored.
  const auto& d = kDataTable[ABits & 7];
  return {static_cast<std::uint8_t>(ABits & 7), d[0], d[1], d[2], d[3]};
}

TTrailerAccess TrailerRights(std::uint8_t ABits) {
  const auto& t = kTrailerTable[ABits & 7];
  return {static_cast<std::uint8_t>(ABits & 7), t[0], t[1], t[2], t[3], t[4]};
}

TAccessConditions DecodeAccessConditions(std::uint8_t AByte6, std::uint8_t AByte7,
                                         std::uint8_t AByte8, std::uint8_t AByte9) {
  TAccessConditions out;
  out.AccessBytes = {AByte6, AByte7, AByte8};
  out.UserByte = AByte9;
  out.Consistent = InvertedCopiesMatch(AByte6, AByte7, AByte8);
  for (int i = 0; i < 3; ++i)
    out.Blocks[i].Bits = ConditionBits(AByte7, AByte8, i);
  // The bits are filled in even when the copies do not match, so the text can still show the raw
  // bytes.
  out.Trailer.Bits = ConditionBits(AByte7, AByte8, 3);
  // With mismatched copies every right stays at its default, Never, and KeyBReadable stays false.
  if (!out.Consistent)
    return out;

  // The trailer must be decoded before the blocks, because KeyBReadable depends on its KeyBRead.
  // The trailer's own rights keep key B.
  out.Trailer = TrailerRights(out.Trailer.Bits);
  out.KeyBReadable = out.Trailer.KeyBRead != N;
  for (auto& block : out.Blocks) {
    block = DataBlockRights(block.Bits);
    if (out.KeyBReadable)
      for (TAccessKeys* keys : {&block.Read, &block.Write, &block.Increment, &block.Decrement})
        *keys = WithoutKeyB(*keys);
  }
  return out;
}

std::optional<TAccessConditions> DecodeSectorTrailer(const Bytes& ATrailer) {
  if (ATrailer.size() != kTrailerSize)
    return std::nullopt;
  return DecodeAccessConditions(ATrailer[6], ATrailer[7], ATrailer[8], ATrailer[9]);
}

std::string AccessKeysText(TAccessKeys AKeys) {
  switch (AKeys) {
    case TAccessKeys::Never:
      return "никогда";
    case TAccessKeys::KeyA:
      return "ключ A";
    case TAccessKeys::KeyB:
      return "ключ B";
    case TAccessKeys::KeyAOrB:
      return "ключ A или B";
  }
  // Reached only for a byte value outside the four enumerators.
  return "никогда";
}

std::string AccessConditionsText(const TAccessConditions& AConditions, int ATrailerBlock) {
  const auto& c = AConditions;
  std::string out = "Условия доступа: байты 6–8 " +
                    BytesToHexStr(c.AccessBytes.data(), c.AccessBytes.size()) + ", байт 9 " +
                    BytesToHexStr(&c.UserByte, 1) + " (данные пользователя)";
  // For mismatched copies only the raw bytes and the lock warning are given; the per-block lines
  // would all read never.
  if (!c.Consistent)
    return out +
           "\r\nИнвертированные копии битов доступа не совпадают с прямыми: карта навсегда "
           "блокирует такой сектор — ни чтение, ни запись его блоков и трейлера невозможны.";
  for (int i = 0; i < 3; ++i) {
    const auto& b = c.Blocks[i];
    out += "\r\n" + DataBlockName(i, ATrailerBlock) + " (условие " + BitsText(b.Bits) +
           "): чтение — " + AccessKeysText(b.Read) + ", запись — " + AccessKeysText(b.Write) +
           ", инкремент — " + AccessKeysText(b.Increment) +
           ", декремент/перенос/восстановление — " + AccessKeysText(b.Decrement);
  }
  const auto& t = c.Trailer;
  // Key A reading is written as never without a table lookup, because the trailer table has no
  // column for it.
  out += "\r\n" + TrailerName(ATrailerBlock) + " (условие " + BitsText(t.Bits) +
         "): ключ A: чтение — никогда, запись — " + AccessKeysText(t.KeyAWrite) +
         "; биты доступа: чтение — " + AccessKeysText(t.AccessBitsRead) + ", запись — " +
         AccessKeysText(t.AccessBitsWrite) + "; ключ B: чтение — " + AccessKeysText(t.KeyBRead) +
         ", запись — " + AccessKeysText(t.KeyBWrite);
  if (c.KeyBReadable)
    out +=
        "\r\nКлюч B читается с карты, поэтому не служит для аутентификации: после входа по "
        "ключу B карта откажет в любом доступе к сектору.";
  return out;
}

}  // namespace kiren
