// The worker's exchange in short, for tests that talk to a reader through TMyComPort.
#pragma once

#include <chrono>
#include <cstdint>

#include "protocol/answer_reader.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "serial/com_port.h"
#include "support/answer_feed.h"

namespace kiren::test {

// Purges the port, writes the frame of AReq and collects the answer with the receive path,
// waiting on the port for up to 2 s.
inline int PortExchange(TMyComPort& APort, const Bytes& AReq, std::uint8_t& ACmd, Bytes& AData) {
  using Clock = std::chrono::steady_clock;
  if (!APort.ClearBuffers())
    return kResPortFailure;
  const Bytes Frame = TBuilder::Finalize(AReq);
  if (APort.WriteStr(Frame) != static_cast<std::int32_t>(Frame.size()))
    return kResPortFailure;
  TAnswerReader Reader;
  const auto End = Clock::now() + std::chrono::seconds(2);
  auto Readable = [&] {
    if (Clock::now() >= End)
      return false;
    APort.WaitReadable(10);
    return true;
  };
  auto Read = [&APort](std::uint8_t* ABuf, std::size_t ARoom) {
    std::int32_t Got = 0;
    if (APort.ReadBuffer(ABuf, static_cast<std::uint32_t>(ARoom), Got))
      return Got;
    return Got < 0 ? -1 : 0;
  };
  if (FeedAnswer(Reader, Readable, Read) == TFeedEnd::ReadFailed)
    return kResPortFailure;
  return AttemptResult(Reader, ACmd, AData);
}

}  // namespace kiren::test
