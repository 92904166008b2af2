// Entries of the reader's configuration (command 0xA9) read as the reader means them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/protocol.h"

namespace kiren {

// Entry 81: the emission parameters the reader works with (block, offset, size, byte order).
struct TEmissionConfig {
  // The values as texts, as the reader gave them; a value it did not give is empty.
  std::optional<std::string> BlockNoText, OffsetText, SizeText;
  // Block, offset and size: numbers 0..255; empty when the text is none.
  std::optional<std::uint8_t> BlockNo, Offset, Size;
  // The byte order: reversed when the low 8 bits of the fourth value are not 0.
  std::optional<bool> ReverseOrder;

  // All four values are numbers the reader can mean.
  bool Complete() const { return BlockNo && Offset && Size && ReverseOrder; }
};

// Entry 81 of AConfig; empty when the configuration has none.
std::optional<TEmissionConfig> EmissionConfigOf(const TConfig& AConfig);

}  // namespace kiren
