// The virtual reader's firmware in this process as the command layer's exchange procedure: each
// request goes through the frame codec into the firmware and its answer back through the
// worker's receive path, with no port between them.
#pragma once

#include <cstdint>

#include "protocol/answer_reader.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "sim/firmware.h"

namespace kiren::test {

// Result codes like the worker's exchange: 0 intact answer, 3 nothing complete, 4 damaged.
inline TWriteReadProc FirmwareExchange(sim::TFirmware& AFirmware) {
  return [&AFirmware](const Bytes& AReq, std::uint8_t& ACmd, Bytes& AData) {
    TAnswerReader reader;
    reader.Feed(AFirmware.Receive(TBuilder::Finalize(AReq)));
    return AttemptResult(reader, ACmd, AData);
  };
}

}  // namespace kiren::test
