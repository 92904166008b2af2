// The port's back end on Windows: the communications functions on a handle opened for
// synchronous I/O. The driver keeps the line settings, the queue sizes and the timeouts;
// reads and writes obey what ApplyTimeouts handed it.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/wide_text.h"
#include "serial/port_io.h"

namespace kiren::tty {

namespace {

static_assert(sizeof(::DCB) == sizeof(kiren::DCB), "the settings record is the system's DCB");

HANDLE H(THandle AHandle) {
  return reinterpret_cast<HANDLE>(AHandle);
}

int LastError() {
  return static_cast<int>(GetLastError());
}

}  // namespace

const std::string_view kDevicePrefix = "\\\\.\\";

std::string NumberedPortName(std::int32_t APortNo) {
  return "COM" + std::to_string(APortNo);
}

// Not shared with any other program; a query open asks for no access rights at all, which
// is enough to read the settings.
int Open(const std::string& APath, bool AExclusive, THandle& AHandle) {
  AHandle = kNoHandle;
  const HANDLE Handle =
      CreateFileW(Utf8ToWide(APath).c_str(), AExclusive ? GENERIC_READ | GENERIC_WRITE : 0, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return LastError();
  AHandle = reinterpret_cast<THandle>(Handle);
  return 0;
}

int Close(THandle AHandle, bool) {
  return CloseHandle(H(AHandle)) ? 0 : LastError();
}

int SetQueues(THandle AHandle, std::int32_t AInputSize, std::int32_t AOutputSize) {
  return SetupComm(H(AHandle), static_cast<DWORD>(AInputSize), static_cast<DWORD>(AOutputSize))
             ? 0
             : LastError();
}

int ApplyDcb(THandle AHandle, const DCB& ADcb) {
  ::DCB D;
  std::memcpy(&D, &ADcb, sizeof D);
  D.DCBlength = sizeof D;
  return SetCommState(H(AHandle), &D) ? 0 : LastError();
}

int ReadDcb(THandle AHandle, DCB& ADcb) {
  ::DCB D;
  std::memset(&D, 0, sizeof D);
  D.DCBlength = sizeof D;
  if (!GetCommState(H(AHandle), &D))
    return LastError();
  std::memcpy(static_cast<void*>(&ADcb), &D, sizeof D);  // the same 28-byte layout
  return 0;
}

int ApplyTimeouts(THandle AHandle, const TCommTimeouts& ATimeouts) {
  COMMTIMEOUTS T{ATimeouts.ReadIntervalTimeout, ATimeouts.ReadTotalTimeoutMultiplier,
                 ATimeouts.ReadTotalTimeoutConstant, ATimeouts.WriteTotalTimeoutMultiplier,
                 ATimeouts.WriteTotalTimeoutConstant};
  return SetCommTimeouts(H(AHandle), &T) ? 0 : LastError();
}

int ReadTimeouts(THandle AHandle, TCommTimeouts& ATimeouts) {
  COMMTIMEOUTS T{};
  if (!GetCommTimeouts(H(AHandle), &T))
    return LastError();
  ATimeouts = {T.ReadIntervalTimeout, T.ReadTotalTimeoutMultiplier, T.ReadTotalTimeoutConstant,
               T.WriteTotalTimeoutMultiplier, T.WriteTotalTimeoutConstant};
  return 0;
}

// The driver applies the timeouts last handed to it; ATimeouts is what the port holds. A read
// that gets nothing asks for the line status too: on a line that has failed (Wine on a
// pseudo-terminal whose other end has gone) ReadFile keeps returning nothing without an error,
// while ClearCommError fails.
int Read(THandle AHandle, std::uint8_t* ABuffer, std::size_t ASize, const TCommTimeouts&,
         std::size_t& AGot) {
  DWORD Got = 0;
  const BOOL Ok = ReadFile(H(AHandle), ABuffer, static_cast<DWORD>(ASize), &Got, nullptr);
  const int Err = Ok ? 0 : LastError();
  AGot = Got;
  if (Got > 0)
    return 0;
  if (Err != 0)
    return Err;
  DWORD Errors = 0;
  COMSTAT Stat{};
  return ClearCommError(H(AHandle), &Errors, &Stat) ? 0 : LastError();
}

// A write that ends short without an error has run into its timeout.
int Write(THandle AHandle, const std::uint8_t* ABuffer, std::size_t ASize, const TCommTimeouts&,
          std::size_t& AWritten) {
  DWORD Written = 0;
  const BOOL Ok = WriteFile(H(AHandle), ABuffer, static_cast<DWORD>(ASize), &Written, nullptr);
  const int Err = Ok ? 0 : LastError();
  AWritten = Written;
  if (Err == 0 && AWritten < ASize)
    return ERROR_TIMEOUT;
  return Err;
}

// The input queue is watched through ClearCommError: a read under the port's own timeouts
// would take the bytes away, and the handle is not opened for overlapped waits. A failing
// call means the line has failed: the read that follows reports it.
bool WaitInput(THandle AHandle, std::uint32_t AMs) {
  using Clock = std::chrono::steady_clock;
  const auto End = Clock::now() + std::chrono::milliseconds(AMs);
  for (;;) {
    if (AHandle != kNoHandle) {
      DWORD Errors = 0;
      COMSTAT Stat{};
      if (!ClearCommError(H(AHandle), &Errors, &Stat) || Stat.cbInQue > 0)
        return true;
    }
    if (Clock::now() >= End)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Flush(THandle AHandle, TQueue AQueue) {
  const DWORD Flags = AQueue == TQueue::Input    ? PURGE_RXCLEAR
                      : AQueue == TQueue::Output ? PURGE_TXCLEAR
                                                 : PURGE_RXCLEAR | PURGE_TXCLEAR;
  return PurgeComm(H(AHandle), Flags) ? 0 : LastError();
}

int QueuedBytes(THandle AHandle, TQueue AQueue, int& ACount) {
  ACount = 0;
  DWORD Errors = 0;
  COMSTAT Stat{};
  if (!ClearCommError(H(AHandle), &Errors, &Stat))
    return LastError();
  ACount = static_cast<int>(AQueue == TQueue::Output ? Stat.cbOutQue : Stat.cbInQue);
  return 0;
}

int SetModemLine(THandle AHandle, TLine ALine, bool AOn) {
  const DWORD Function = ALine == TLine::Rts ? (AOn ? SETRTS : CLRRTS) : (AOn ? SETDTR : CLRDTR);
  return EscapeCommFunction(H(AHandle), Function) ? 0 : LastError();
}

}  // namespace kiren::tty
