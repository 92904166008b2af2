/*
 * Drives a serial device through the tty layer: opening, configuring, reading, writing, purging
 * and setting modem lines. Line parameters live in fDCB, timeouts in fCTO and queue sizes in
 * fBuffer. The setters only store values, and ApplyBuffers, ApplyParams and ApplyTimeouts push
 * them to an open handle. Failures are kept in fLastError through Fail, which returns false so
 * calls chain with && and ||. With echo on, written byte counts add up in fEchoCnt, and later
 * reads drop that many bytes first.
 */
#include "serial/com_port.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "serial/port_io.h"

namespace kiren {

namespace {

// Largest byte count a signed 32-bit result can report.
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

using Clock = std::chrono::steady_clock;

}  // namespace

// ---- TMyComPort ----

TMyComPort::TMyComPort() : fDCB(std::make_unique<TMyDCB>()) {
  // Defaults until SetTimeouts changes them. The read total multiplier and constant keep their
  // type's defaults, and both queues are 1200 bytes until ApplyBuffers sends them.
  fCTO.WriteTotalTimeoutMultiplier = 1;
  fCTO.WriteTotalTimeoutConstant = 1000;
  fCTO.ReadIntervalTimeout = 1000;
  fBuffer.InputSize = 1200;
  fBuffer.OutputSize = 1200;
}

TMyComPort::~TMyComPort() {
  Close();
}

// Returning false lets callers write return Fail(Err) or Opened() || Fail(...); the error is built
// with the current open state.
bool TMyComPort::Fail(int AError) {
  fLastError = PortErrorOf(AError, Opened());
  return false;
}

bool TMyComPort::Fail(TPortCondition ACondition) {
  fLastError = PortError(ACondition);
  return false;
}

bool TMyComPort::CheckOpen() {
  return Opened() || Fail(TPortCondition::Closed);
}

void TMyComPort::Notify(const TNotifyEvent& AHook, TMyComPort& ASender) {
  if (AHook)
    AHook(ASender);
}

void TMyComPort::Log(const std::string& AText) {
  if (FLogEvent)
    FLogEvent(*this, AText);
}

bool TMyComPort::OpenDevice(const std::string& AComPort, bool AForQuery) {
  const std::string Path = tty::DevicePath(AComPort, fPort);
  // An empty fPort after DevicePath is reported as NotFound, without opening anything.
  if (fPort.empty())
    return Fail(TPortCondition::NotFound);
  tty::THandle Handle = tty::kNoHandle;
  if (const int Err = tty::Open(Path, !AForQuery, Handle))
    return Fail(Err);
  hFile = Handle;
  // A port opened for query is not exclusive, and Close is told the same through fExclusive.
  fExclusive = !AForQuery;
  fEchoCnt = 0;
  return true;
}

bool TMyComPort::Open(const std::string& AComPort, bool AAutoApply) {
  const std::string Name = AComPort;  // AComPort may be Port itself
  if (Opened())
    Close();  // never leak the previous descriptor
  if (!OpenDevice(Name, false))
    return false;
  if (AAutoApply && !ApplyConfig()) {
    // Close may overwrite fLastError, so the apply error is saved and restored to report why
    // opening failed.
    const TPortError Error = fLastError;
    Close();
    fLastError = Error;
    return false;
  }
  // The hook and log run only after a complete open, applied configuration included.
  Notify(FOnAfterOpen, *this);
  Log("Open " + Name);
  return true;
}

bool TMyComPort::Open(std::int32_t APortNo) {
  // Numbers below 1 are refused before a name is built.
  if (APortNo < 1)
    return Fail(TPortCondition::NotFound);
  return Open(tty::NumberedPortName(APortNo), true);
}

bool TMyComPort::Open(bool AAutoApply) {
  if (fPort.empty())
    return Fail(TPortCondition::NotFound);
  return Open(std::string(fPort), AAutoApply);
}

bool TMyComPort::OpenForQuery(const std::string& AComPort) {
  if (Opened())
    Close();
  // A query open skips ApplyConfig, the open hook and the log.
  return OpenDevice(AComPort, true);
}

bool TMyComPort::Close() {
  if (!Opened())
    return true;
  // Both queues are flushed before closing, which also zeroes the echo count.
  ClearBuffers();
  const int Err = tty::Close(hFile, fExclusive);
  // The handle is gone even when closing reports an error; keeping it would close a reused
  // descriptor later.
  hFile = tty::kNoHandle;
  fEchoCnt = 0;
  // The close hook and log run after the handle is gone, whatever tty::Close returned.
  Notify(FOnBeforeClose, *this);
  Log("Close " + fPort);
  // A close error is recorded, but the port still counts as closed.
  return Err == 0 || Fail(Err);
}

// ---- settings ----

void TMyComPort::SetParams(std::uint32_t ABaudRate, TByteSize ADataBits, TParity AParity,
                           TStopBits AStopBits, bool AAutoApply) {
  // Only stored in fDCB. They reach the device through ApplyParams, here only when AAutoApply is
  // set and the port is open, and a failure shows only in fLastError.
  fDCB->SetBaudRate(ABaudRate);
  fDCB->SetByteSize(ADataBits);
  fDCB->SetParity(AParity);
  fDCB->SetStopBits(AStopBits);
  if (AAutoApply && Opened())
    ApplyParams();
}

bool TMyComPort::SetParams(const std::string& AStr, bool AAutoApply) {
  // Text that ParseLineParams rejects leaves the settings untouched and returns false.
  const auto Params = ParseLineParams(AStr);
  if (!Params)
    return false;
  SetParams(Params->BaudRate, Params->ByteSize, Params->Parity, Params->StopBits, AAutoApply);
  return true;
}

void TMyComPort::SetTimeouts(std::uint32_t AWTM, std::uint32_t AWTC, std::uint32_t ARTI,
                             std::uint32_t ARTM, std::uint32_t ARTC) {
  // Only stored; ApplyTimeouts sends them to the handle.
  fCTO.WriteTotalTimeoutMultiplier = AWTM;
  fCTO.WriteTotalTimeoutConstant = AWTC;
  fCTO.ReadIntervalTimeout = ARTI;
  fCTO.ReadTotalTimeoutMultiplier = ARTM;
  fCTO.ReadTotalTimeoutConstant = ARTC;
}

void TMyComPort::SetTimeoutsSpec_ReadImmediatelyNoWait(std::uint32_t AWTM, std::uint32_t AWTC) {
  SetTimeouts(AWTM, AWTC, kMaxTimeout, 0, 0);
}

void TMyComPort::SetTimeoutsSpec_ReadImmediatelyWaitForFirst(std::uint32_t AWTM, std::uint32_t AWTC,
                                                             std::uint32_t ARTC) {
  SetTimeouts(AWTM, AWTC, kMaxTimeout, kMaxTimeout, ARTC);
}

bool TMyComPort::ReadConfig() {
  if (!CheckOpen())
    return false;
  // Values are read into copies and committed only on success. The DCB is committed before the
  // timeouts are read, so a timeout failure keeps the new DCB.
  kiren::DCB D = fDCB->DCB();
  if (const int Err = tty::ReadDcb(hFile, D))
    return Fail(Err);
  fDCB->SetDCB(D);
  TCommTimeouts T = fCTO;
  if (const int Err = tty::ReadTimeouts(hFile, T))
    return Fail(Err);
  fCTO = T;
  return true;
}

bool TMyComPort::ApplyBuffers() {
  if (!CheckOpen())
    return false;
  if (const int Err = tty::SetQueues(hFile, fBuffer.InputSize, fBuffer.OutputSize))
    return Fail(Err);
  // Each apply calls ReportSettings, which logs only what changed.
  ReportSettings();
  return true;
}

bool TMyComPort::ApplyParams() {
  if (!CheckOpen())
    return false;
  if (const int Err = tty::ApplyDcb(hFile, fDCB->DCB()))
    return Fail(Err);
  ReportSettings();
  return true;
}

// On Linux reads and writes take the timeouts from Timeouts at each call; Windows keeps them
// in the driver.
bool TMyComPort::ApplyTimeouts() {
  if (!CheckOpen())
    return false;
  if (const int Err = tty::ApplyTimeouts(hFile, fCTO))
    return Fail(Err);
  ReportSettings();
  return true;
}

bool TMyComPort::ApplyConfig() {
  // Buffers, then line parameters, then timeouts; the first failure stops the rest and leaves its
  // error.
  return ApplyBuffers() && ApplyParams() && ApplyTimeouts();
}

void TMyComPort::ReportSettings() {
  // Nothing is built when nobody listens or the port is closed, and the last texts stay as they
  // were.
  if ((!FLogEvent && !FOnPortSttChange) || !Opened())
    return;
  const std::string P = ParamsAsString();
  const std::string T = TimeoutsAsString();
  std::string Text;
  // If both changed, the log text is P followed by (T); if only the timeouts changed, it is T; if
  // nothing changed, nothing is logged and the hook does not fire.
  if (P != FLastParams) {
    FLastParams = P;
    Text = P;
  }
  if (T != FLastTimeouts) {
    FLastTimeouts = T;
    Text = Text.empty() ? T : Text + "  (" + T + ")";
  }
  if (Text.empty())
    return;
  Log(Text);
  Notify(FOnPortSttChange, *this);
}

// ---- data ----

std::int32_t TMyComPort::ReadRaw(std::uint8_t* ABuffer, std::uint32_t ASize) {
  if (!CheckOpen())
    return -1;
  // Asking for zero bytes returns 0 without touching the device.
  if (ASize == 0)
    return 0;
  ASize = std::min(ASize, kMaxCount);  // the count must fit the signed result
  std::size_t Got = 0;
  if (const int Err = tty::Read(hFile, ABuffer, ASize, fCTO, Got))
    return Fail(Err), -1;
  return static_cast<std::int32_t>(Got);
}

std::int32_t TMyComPort::ReadBuffer(void* ABuffer, std::uint32_t ASize) {
  auto* Out = static_cast<std::uint8_t*>(ABuffer);
  if (!fEcho || fEchoCnt <= 0)
    return ReadRaw(Out, ASize);
  const auto Pending = static_cast<std::uint32_t>(fEchoCnt);
  // Example: fEchoCnt 3 and ASize 10 read up to 13 bytes. If 2 arrive, fEchoCnt becomes 1 and 0 is
  // returned. If 8 arrive, bytes 3 to 7 are copied, 5 is returned and fEchoCnt is cleared.
  ASize = std::min(ASize, kMaxCount - Pending);  // echo and data together fit the count
  std::vector<std::uint8_t> Scratch(static_cast<std::size_t>(Pending) + ASize);
  const std::int32_t R = ReadRaw(Scratch.data(), static_cast<std::uint32_t>(Scratch.size()));
  if (R < 0)
    return R;
  const auto Received = static_cast<std::uint32_t>(R);
  if (Received <= Pending) {
    fEchoCnt = static_cast<std::int32_t>(Pending - Received);
    return 0;
  }
  const std::uint32_t Count = std::min(Received - Pending, ASize);
  std::copy_n(Scratch.begin() + Pending, Count, Out);
  fEchoCnt = 0;
  return static_cast<std::int32_t>(Count);
}

bool TMyComPort::ReadBuffer(void* ABuffer, std::uint32_t ASize, std::int32_t& rSize) {
  rSize = ReadBuffer(ABuffer, ASize);
  // True only when data arrived; echo-only reads, empty reads and errors all give false.
  return rSize > 0;
}

std::int32_t TMyComPort::ReadStr(std::string& AStr, std::int32_t ACount) {
  // A negative count asks for nothing; the result shrinks to the bytes received, empty on error.
  AStr.assign(static_cast<std::size_t>(std::max(ACount, 0)), '\0');
  const std::int32_t R = ReadBuffer(AStr.data(), static_cast<std::uint32_t>(AStr.size()));
  AStr.resize(static_cast<std::size_t>(std::max(R, 0)));
  return R;
}

std::int32_t TMyComPort::ReadStr(Bytes& AStr, std::int32_t ACount) {
  AStr.assign(static_cast<std::size_t>(std::max(ACount, 0)), 0);
  const std::int32_t R = ReadBuffer(AStr.data(), static_cast<std::uint32_t>(AStr.size()));
  AStr.resize(static_cast<std::size_t>(std::max(R, 0)));
  return R;
}

std::int32_t TMyComPort::WriteBuffer(const void* ABuffer, std::uint32_t ASize) {
  // Unlike reads, a failed write returns 0 rather than -1; the cause is in fLastError.
  if (!CheckOpen())
    return 0;
  ASize = std::min(ASize, kMaxCount);  // the count must fit the signed result
  std::size_t Written = 0;
  const int Err =
      tty::Write(hFile, static_cast<const std::uint8_t*>(ABuffer), ASize, fCTO, Written);
  if (Err != 0)
    Fail(Err);
  // A timeout that still sent bytes counts as a partial write: those bytes are returned and added
  // to the echo. Other errors, or a timeout with nothing sent, return 0.
  if (Err != 0 && (fLastError.Condition != TPortCondition::TimedOut || Written == 0))
    return 0;
  if (fEcho)
    fEchoCnt = static_cast<std::int32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(fEchoCnt) + Written, kMaxCount));
  Notify(FOnDataSent, *this);
  return static_cast<std::int32_t>(Written);
}

std::int32_t TMyComPort::WriteStr(const std::string& AStr) {
  return WriteBuffer(AStr.data(), static_cast<std::uint32_t>(AStr.size()));
}

std::int32_t TMyComPort::WriteStr(const Bytes& AStr) {
  return WriteBuffer(AStr.data(), static_cast<std::uint32_t>(AStr.size()));
}

std::int32_t TMyComPort::InputCount() {
  if (!CheckOpen())
    return -1;
  int Count = 0;
  // -1 marks a failure, apart from an empty queue's 0.
  if (const int Err = tty::QueuedBytes(hFile, tty::TQueue::Input, Count))
    return Fail(Err), -1;
  return Count;
}

// ---- purging and modem lines ----

// Dropping received bytes forgets the echo still expected too.
bool TMyComPort::Flush(tty::TQueue AQueue) {
  if (!CheckOpen())
    return false;
  if (AQueue != tty::TQueue::Output)
    fEchoCnt = 0;
  const int Err = tty::Flush(hFile, AQueue);
  return Err == 0 || Fail(Err);
}

bool TMyComPort::ClearBuffers() {
  return Flush(tty::TQueue::Both);
}

bool TMyComPort::ClearRxBuffer() {
  return Flush(tty::TQueue::Input);
}

bool TMyComPort::ClearTxBuffer() {
  return Flush(tty::TQueue::Output);
}

bool TMyComPort::SetModemLine(bool ARts, bool AOn) {
  if (!CheckOpen())
    return false;
  // ARts selects RTS; otherwise DTR is set.
  const int Err = tty::SetModemLine(hFile, ARts ? tty::TLine::Rts : tty::TLine::Dtr, AOn);
  return Err == 0 || Fail(Err);
}

bool TMyComPort::SetRTS() {
  return SetModemLine(true, true);
}
bool TMyComPort::ClearRTS() {
  return SetModemLine(true, false);
}
bool TMyComPort::SetDTR() {
  return SetModemLine(false, true);
}
bool TMyComPort::ClearDTR() {
  return SetModemLine(false, false);
}

bool TMyComPort::SwitchToRead() {
  // Both lines are set before the results are combined, so a failed RTS change does not skip DTR.
  const bool Rts = ClearRTS();
  const bool Dtr = SetDTR();
  return Rts && Dtr;
}

bool TMyComPort::SwitchToWrite() {
  const bool Dtr = ClearDTR();
  const bool Rts = SetRTS();
  return Dtr && Rts;
}

// ---- waiting and texts ----

bool TMyComPort::WaitReadable(std::uint32_t AMs) const {
  // Neither checks that the port is open nor records an error.
  return tty::WaitInput(hFile, AMs);
}

void TMyComPort::WaitTimeout(std::int32_t ADelay) {
  if (ADelay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ADelay));
}

double TMyComPort::CharLen() const {
  // Zero baud gives 0 ms per character, so WaitChars waits nothing.
  if (fDCB->BaudRate() == 0)
    return 0.0;
  // One start bit plus data and stop bits, and a parity bit when parity is on. ByteSize 8,
  // StopBits 1 and no parity at 9600 baud give 10 bits: 10 * 1000 / 9600 ≈ 1.04 ms.
  int Bits = fDCB->ByteSize() + fDCB->StopBits() + 1;
  if (fDCB->Parity() != kParityNone)
    ++Bits;
  return Bits * 1000.0 / fDCB->BaudRate();
}

void TMyComPort::WaitChars(std::int32_t ACount) {
  // Three such characters give ceil(3.125) = 4 ms.
  const double Ms = std::ceil(CharLen() * ACount);  // whole part, plus one for a fraction
  if (Ms <= 0)
    return;
  // A slow rate times a large count can exceed the sleep's range: wait the longest it takes.
  WaitTimeout(Ms >= kMaxCount ? static_cast<std::int32_t>(kMaxCount)
                              : static_cast<std::int32_t>(Ms));
}

bool TMyComPort::WaitTxEmpty() {
  if (!CheckOpen())
    return false;
  int Queued = 0;
  if (const int Err = tty::QueuedBytes(hFile, tty::TQueue::Output, Queued))
    return Fail(Err);
  // PlanWrite gives the time the queued bytes may take; without a limit the loop waits until the
  // queue drains, however long that is.
  const auto Limit = PlanWrite(fCTO, static_cast<std::uint64_t>(std::max(Queued, 0)));
  const auto Deadline = Clock::now() + std::chrono::milliseconds(Limit.value_or(0));
  // Polls the output queue every millisecond; a query error ends the wait with that error.
  while (Queued > 0) {
    if (Limit && Clock::now() >= Deadline)
      return Fail(TPortCondition::TimedOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const int Err = tty::QueuedBytes(hFile, tty::TQueue::Output, Queued))
      return Fail(Err);
  }
  return true;
}

std::string TMyComPort::ParamsAsString() const {
  return LineParamsText(fDCB->Params());
}

std::string TMyComPort::TimeoutsAsString() const {
  return TimeoutsText(fCTO);
}

std::string TMyComPort::PrintConfig() const {
  // Lines end in CRLF, with the timeouts after a blank line that follows the DCB's own print.
  return fDCB->Print() + "\r\n\r\n" + "Timeouts: " + "\r\n" +
         " WTM: " + std::to_string(fCTO.WriteTotalTimeoutMultiplier) + "\r\n" +
         " WTC: " + std::to_string(fCTO.WriteTotalTimeoutConstant) + "\r\n" +
         " RTI: " + std::to_string(fCTO.ReadIntervalTimeout) + "\r\n" +
         " RTM: " + std::to_string(fCTO.ReadTotalTimeoutMultiplier) + "\r\n" +
         " RTC: " + std::to_string(fCTO.ReadTotalTimeoutConstant);
}

void TMyComPort::raiseLastError(const std::string& APrefix) const {
  throw std::runtime_error(APrefix + LastErrorStr());
}

}  // namespace kiren
