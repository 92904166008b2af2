// The port's back end: the operating system's serial interface as TMyComPort uses it. One
// implementation per system (port_io_linux.cpp over the tty layer, port_io_windows.cpp over
// the Windows communications functions); CMake compiles the one for the system built for.
// Every function returns 0 on success or the system's error code (errno on Linux, the
// GetLastError value on Windows), which PortErrorOf reads; none keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/line_settings.h"
#include "serial/timeouts.h"

namespace kiren::tty {

// An open device: a file descriptor on Linux, a HANDLE on Windows; kNoHandle while closed.
using THandle = std::intptr_t;
constexpr THandle kNoHandle = -1;

// The system's device prefix ("/dev/", "\\.\"), defined in port_io_<system>.cpp.
extern const std::string_view kDevicePrefix;

// The device path of a port name and the name the port keeps: a name beginning with the
// system's device prefix ("/dev/", "\\.\") is a path and the port keeps the rest; any other
// name gets the prefix.
std::string DevicePath(const std::string& AName, std::string& APort);
// The name of the n-th built-in serial port (n from 1).
std::string NumberedPortName(std::int32_t APortNo);

// Opens the device for reading and writing, held exclusively; without AExclusive only for
// querying its settings (read-only and shared on Linux, with no access rights on Windows).
int Open(const std::string& APath, bool AExclusive, THandle& AHandle);
// AExclusive: how the handle was opened.
int Close(THandle AHandle, bool AExclusive);

// Driver queue sizes in bytes (a Linux tty has fixed queues: nothing to set there).
int SetQueues(THandle AHandle, std::int32_t AInputSize, std::int32_t AOutputSize);
// Line settings. Settings the device cannot do are refused.
int ApplyDcb(THandle AHandle, const DCB& ADcb);
int ReadDcb(THandle AHandle, DCB& ADcb);
// Timeouts handed to the driver where it keeps them (Windows); Linux takes them from each
// Read and Write call and has nothing to set or read.
int ApplyTimeouts(THandle AHandle, const TCommTimeouts& ATimeouts);
int ReadTimeouts(THandle AHandle, TCommTimeouts& ATimeouts);

// Reads at most ASize bytes under ATimeouts (the values last applied, on Windows). Bytes that
// came before a failure are delivered with 0; the failure shows at the next read.
int Read(THandle AHandle, std::uint8_t* ABuffer, std::size_t ASize, const TCommTimeouts& ATimeouts,
         std::size_t& AGot);
// Writes under ATimeouts; AWritten counts the bytes taken. A write cut short by its timeout
// gives the error that PortErrorOf reads as TimedOut.
int Write(THandle AHandle, const std::uint8_t* ABuffer, std::size_t ASize,
          const TCommTimeouts& ATimeouts, std::size_t& AWritten);
// True once bytes can be read or the line has failed, at the latest after AMs; false when
// the time passed. A closed port only waits.
bool WaitInput(THandle AHandle, std::uint32_t AMs);

enum class TQueue { Input, Output, Both };
int Flush(THandle AHandle, TQueue AQueue);
int QueuedBytes(THandle AHandle, TQueue AQueue, int& ACount);

enum class TLine { Rts, Dtr };
int SetModemLine(THandle AHandle, TLine ALine, bool AOn);

}  // namespace kiren::tty
