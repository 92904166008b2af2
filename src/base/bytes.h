#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiren {

// Every byte string of the system: wire data, command bytes, payloads, encoded text.
using Bytes = std::vector<std::uint8_t>;

// The unsigned number in ACount bytes (at most 4) at AData, least significant byte first.
inline std::uint32_t LittleEndian(const std::uint8_t* AData, std::size_t ACount) {
  std::uint32_t value = 0;
  for (std::size_t i = ACount; i-- > 0;)
    value = value << 8 | AData[i];
  return value;
}

// The same, most significant byte first.
inline std::uint32_t BigEndian(const std::uint8_t* AData, std::size_t ACount) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < ACount; ++i)
    value = value << 8 | AData[i];
  return value;
}

}  // namespace kiren
