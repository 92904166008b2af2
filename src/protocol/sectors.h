// Mifare Classic memory: sectors of 4 blocks up to block 127 (sectors 0..31), then sectors of
// 16 blocks (the 4K card's sectors 32..39). The last block of each sector is its trailer; the
// access conditions govern a 4-block sector block by block and a 16-block sector in groups of
// five blocks.
#pragma once

namespace kiren {

inline constexpr int kSmallSectorCount = 32;
inline constexpr int kSmallSectorBlocks = 4;
inline constexpr int kLargeSectorBlocks = 16;
inline constexpr int kFirstLargeBlock = kSmallSectorCount * kSmallSectorBlocks;
// Blocks of a 16-block sector that share one data access condition.
inline constexpr int kLargeSectorGroupBlocks = 5;

constexpr int SectorOf(int ABlock) {
  return ABlock < kFirstLargeBlock
             ? ABlock / kSmallSectorBlocks
             : kSmallSectorCount + (ABlock - kFirstLargeBlock) / kLargeSectorBlocks;
}

constexpr int SectorFirstBlock(int ASector) {
  return ASector < kSmallSectorCount
             ? ASector * kSmallSectorBlocks
             : kFirstLargeBlock + (ASector - kSmallSectorCount) * kLargeSectorBlocks;
}

constexpr int SectorBlockCount(int ASector) {
  return ASector < kSmallSectorCount ? kSmallSectorBlocks : kLargeSectorBlocks;
}

constexpr int SectorTrailer(int ASector) {
  return SectorFirstBlock(ASector) + SectorBlockCount(ASector) - 1;
}

// The trailer of ABlock's sector.
constexpr int TrailerOfBlock(int ABlock) {
  return SectorTrailer(SectorOf(ABlock));
}

constexpr bool IsTrailerBlock(int ABlock) {
  return ABlock >= 0 && TrailerOfBlock(ABlock) == ABlock;
}

// The access condition that governs ABlock: data groups 0..2, 3 for the trailer.
constexpr int AccessGroupOf(int ABlock) {
  const int sector = SectorOf(ABlock);
  const int index = ABlock - SectorFirstBlock(sector);
  return SectorBlockCount(sector) == kSmallSectorBlocks ? index : index / kLargeSectorGroupBlocks;
}

}  // namespace kiren
