// The port's back end on Linux: a tty opened non-blocking, the timeouts carried out here with
// poll, since a tty knows no such record.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "serial/port_io.h"
#include "serial/posix_tty.h"

namespace kiren::tty {

namespace {

int Fd(THandle AHandle) {
  return static_cast<int>(AHandle);
}

Deadline DeadlineIn(const std::optional<std::uint64_t>& AMs) {
  if (!AMs)
    return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(*AMs);
}

}  // namespace

const std::string_view kDevicePrefix = "/dev/";

// Port number n is ttyS<n-1>, the node of the n-th built-in serial port.
std::string NumberedPortName(std::int32_t APortNo) {
  return "ttyS" + std::to_string(APortNo - 1);
}

int Open(const std::string& APath, bool AExclusive, THandle& AHandle) {
  int Descriptor = -1;
  const int Err = OpenTty(APath, AExclusive, Descriptor);
  AHandle = Err == 0 ? Descriptor : kNoHandle;
  return Err;
}

int Close(THandle AHandle, bool AExclusive) {
  return CloseTty(Fd(AHandle), AExclusive);
}

int SetQueues(THandle, std::int32_t, std::int32_t) {
  return 0;
}

int ApplyDcb(THandle AHandle, const DCB& ADcb) {
  return ApplyDcb(Fd(AHandle), ADcb);
}

int ReadDcb(THandle AHandle, DCB& ADcb) {
  return ReadDcb(Fd(AHandle), ADcb);
}

int ApplyTimeouts(THandle, const TCommTimeouts&) {
  return 0;
}

int ReadTimeouts(THandle, TCommTimeouts&) {
  return 0;
}

int Read(THandle AHandle, std::uint8_t* ABuffer, std::size_t ASize, const TCommTimeouts& ATimeouts,
         std::size_t& AGot) {
  AGot = 0;
  const TReadPlan Plan = PlanRead(ATimeouts, ASize);
  const Deadline Total = DeadlineIn(Plan.TotalMs);
  std::size_t Got = 0;
  Clock::time_point LastByte{};
  while (Got < ASize) {
    Deadline Wait = Total;
    if (Got > 0 && !Plan.OnePass && Plan.GapMs) {
      const auto Gap = LastByte + std::chrono::milliseconds(*Plan.GapMs);
      Wait = Wait ? std::min(*Wait, Gap) : Gap;
    }
    bool Ready = false;
    std::size_t N = 0;
    int Err = WaitReadable(Fd(AHandle), Wait, Ready);
    if (Err == 0 && Ready)
      Err = ReadSome(Fd(AHandle), ABuffer + Got, ASize - Got, N);
    // Bytes that came before a failure are delivered; the next read reports it.
    if (Err != 0) {
      AGot = Got;
      return Got > 0 ? 0 : Err;
    }
    if (!Ready)
      break;
    Got += N;
    if (N > 0)
      LastByte = Clock::now();
    if (Plan.OnePass)
      break;
  }
  AGot = Got;
  return 0;
}

int Write(THandle AHandle, const std::uint8_t* ABuffer, std::size_t ASize,
          const TCommTimeouts& ATimeouts, std::size_t& AWritten) {
  return WriteAll(Fd(AHandle), ABuffer, ASize, DeadlineIn(PlanWrite(ATimeouts, ASize)), AWritten);
}

bool WaitInput(THandle AHandle, std::uint32_t AMs) {
  // A closed port has no descriptor: poll then ignores it and only waits.
  pollfd P{Fd(AHandle), POLLIN, 0};
  const int Timeout = AMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(AMs);
  return ::poll(&P, 1, Timeout) > 0;
}

int Flush(THandle AHandle, TQueue AQueue) {
  return Flush(Fd(AHandle), AQueue);
}

int QueuedBytes(THandle AHandle, TQueue AQueue, int& ACount) {
  return QueuedBytes(Fd(AHandle), AQueue, ACount);
}

int SetModemLine(THandle AHandle, TLine ALine, bool AOn) {
  return SetModemLine(Fd(AHandle), ALine, AOn);
}

}  // namespace kiren::tty
