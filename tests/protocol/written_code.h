// A card-code write and the block reads of its check, for the tests of the checks (protocol)
// and of their wording (operator).
#pragma once

#include <algorithm>
#include <initializer_list>

#include "protocol/verification.h"

namespace kiren::test {

inline const TKey kKeyA = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
inline const TKey kKeyB = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};

// Code 00 00 00 01 2C (300) written to block 4 at offset 0.
inline TWrittenCode Written() {
  TWrittenCode w;
  w.BlockNo = 4;
  w.Offset = 0;
  w.Code = {0x00, 0x00, 0x00, 0x01, 0x2C};
  std::copy(w.Code.begin(), w.Code.end(), w.Block.begin());
  w.KeyA = kKeyA;
  w.KeyB = kKeyB;
  return w;
}

inline TBlockRead Read(const TBlock& AData, int AErrCode = kResOk, std::uint16_t AStatus = 0x0001) {
  return {AErrCode, TStatus(AStatus), AData};
}

// A trailer as it reads back with key A: keys zero, the access bytes as given.
inline TBlock TrailerWithAccess(std::initializer_list<std::uint8_t> AAccess) {
  TBlock block{};
  std::copy(AAccess.begin(), AAccess.end(), block.begin() + 6);
  return block;
}

inline const TBlock kGoodTrailer = TrailerWithAccess({0x78, 0x77, 0x88, 0x00});

}  // namespace kiren::test
