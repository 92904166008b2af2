// Reading one answer of the reader into TAnswerReader from a port, a pty or a file descriptor,
// for the tests and benchmarks that talk to the reader without the worker's exchange.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/answer_reader.h"

namespace kiren::test {

// How a read of one answer ended.
enum class TFeedEnd {
  Done,        // the reader is done: an answer, a damaged frame or a full buffer
  TimedOut,    // AWait gave up before the reader was done
  ReadFailed,  // ARead failed
};

// Feeds AReader until it is done: each round AWait() tells whether to go on (false: time is
// up), then ARead(buffer, room) reads at most room bytes and returns how many (0: none yet,
// below 0: the read failed).
template <class TWait, class TRead>
TFeedEnd FeedAnswer(TAnswerReader& AReader, TWait&& AWait, TRead&& ARead) {
  while (!AReader.Done()) {
    if (!AWait())
      return TFeedEnd::TimedOut;
    std::uint8_t chunk[TAnswerReader::kBufferSize];
    const auto got = ARead(chunk, AReader.Room());
    if (got < 0)
      return TFeedEnd::ReadFailed;
    AReader.Feed(chunk, static_cast<std::size_t>(got));
  }
  return TFeedEnd::Done;
}

}  // namespace kiren::test
