// Which bytes of a frame carry a key, for whatever shows frames to people (the debug log).
#pragma once

#include <cstddef>
#include <vector>

#include "base/bytes.h"

namespace kiren {

// Positions, from 0 and in ascending order, of the secret bytes in the unescaped body of a
// frame (command byte, payload, CRC): the key bytes, and, when there are any, the CRC too,
// since it would confirm a guessed key. Positions past the end of the body (a frame cut short)
// are left out. Empty for a frame without a key.
//
// Requests with keys: load key (A1: the key), write block to a sector trailer (A3: keys A and
// B; the access bytes between them are no secret), emission parameters (51: the read key),
// issuing (A7: the factory key).
std::vector<std::size_t> SecretRequestBytes(const Bytes& ARequestBody);

// The same for the received bytes ARequestBody is answered with, from the start byte on
// (only the request's command byte and block number are looked at): a sector trailer read back
// (A2) may carry key B and, on some readers, key A. Everything after its status word is secret
// but the access bytes: both keys whatever they hold, the CRC, and any bytes received after the
// frame.
std::vector<std::size_t> SecretAnswerBytes(const Bytes& ARequestBody, const Bytes& AAnswerBody);

// Whether the answer to ARequestBody may carry a key: received bytes in which no frame can be
// found are then secret as a whole (they may be the rest of such an answer).
bool AnswerMayCarryKeys(const Bytes& ARequestBody);

}  // namespace kiren
