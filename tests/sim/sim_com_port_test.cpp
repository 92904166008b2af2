// kiren-sim reached from a Windows program under Wine: the broker on the Linux side starts it and
// maps its pseudo-terminal as a COM port, which plain Win32 serial calls open and talk to, while
// the sim's console is carried by the relay.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/wide_text.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "protocol/records.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SimComPort : public ::testing::Test {
 protected:
  void TearDown() override {
    if (FPort != INVALID_HANDLE_VALUE)
      CloseHandle(FPort);
  }

  // Opens the sim's port 115200 8N1, reads returning what has come within 100 ms.
  void Open(const test::TSimProcess& ASim) {
    FPort = CreateFileW(Utf8ToWide(ASim.DevicePath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(FPort, INVALID_HANDLE_VALUE) << ASim.DevicePath() << " error " << GetLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(FPort, &dcb));
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    ASSERT_TRUE(SetCommState(FPort, &dcb)) << GetLastError();
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutConstant = 1000;
    ASSERT_TRUE(SetCommTimeouts(FPort, &timeouts)) << GetLastError();
    ASSERT_TRUE(PurgeComm(FPort, PURGE_RXCLEAR | PURGE_TXCLEAR)) << GetLastError();
  }

  // Writes the request's frame and reads until a whole answer frame has come (2 s at most);
  // returns its body (command byte, payload, CRC), empty when none came.
  Bytes Exchange(const Bytes& ARequest) {
    const Bytes frame = TBuilder::Finalize(ARequest);
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(FPort, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
    EXPECT_EQ(written, frame.size());
    Bytes received, body;
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
      std::uint8_t buf[256];
      DWORD n = 0;
      if (!ReadFile(FPort, buf, sizeof buf, &n, nullptr))
        break;
      received.insert(received.end(), buf, buf + n);
      if (TParser::CheckAnswer(received, static_cast<int>(received.size()), body))
        return body;
    }
    return {};
  }

  // The status word of a status request, or -1 when no sound answer came.
  int Status() {
    const Bytes body = Exchange(TBuilder::Req_GetStatus());
    if (body.size() != 5 || body[0] != kCmdGetStatus || !TParser::CheckCRC(body))
      return -1;
    return body[1] << 8 | body[2];
  }

  test::TTempDir FTmp{"kiren-simcom"};
  HANDLE FPort = INVALID_HANDLE_VALUE;
};

// The status request through the COM port, the console changing what the reader reports, and
// the port's link going away with the sim.
TEST_F(SimComPort, StatusThroughTheMappedPortFollowsTheConsole) {
  const auto started = Clock::now();
  auto sim = std::make_unique<test::TSimProcess>(std::vector<std::string>{}, FTmp.Path());
  std::cout << "sim started through the broker in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
            << " ms on " << sim->PortName() << "\n";
  ASSERT_EQ(sim->PortName().rfind("COM", 0), 0u) << sim->PortName();
  EXPECT_EQ(sim->DevicePath(), "\\\\.\\" + sim->PortName());
  Open(*sim);

  EXPECT_EQ(Status(), TStatus::kExecuted);  // no card in the field
  EXPECT_EQ(sim->Command("card new1k").rfind("ok:", 0), 0u);
  EXPECT_EQ(Status(), TStatus::kExecuted | TStatus::kCardPresent);
  EXPECT_EQ(sim->Command("remove").rfind("ok:", 0), 0u);
  EXPECT_EQ(Status(), TStatus::kExecuted);

  CloseHandle(FPort);
  FPort = INVALID_HANDLE_VALUE;
  const std::string device = sim->DevicePath();
  sim.reset();
  // The broker removes the link once the relay has gone.
  HANDLE gone = INVALID_HANDLE_VALUE;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    gone = CreateFileW(Utf8ToWide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (gone == INVALID_HANDLE_VALUE)
      break;
    CloseHandle(gone);
    Sleep(20);
  }
  EXPECT_EQ(gone, INVALID_HANDLE_VALUE) << device << " still opens after the sim ended";
}

// Two sims at once get two ports, each answering for its own field.
TEST_F(SimComPort, TwoSimsGetTwoPorts) {
  test::TSimProcess first({"--card", "new1k"}, FTmp.Path());
  test::TSimProcess second({}, FTmp.Path());
  ASSERT_NE(first.PortName(), second.PortName());
  Open(first);
  EXPECT_EQ(Status(), TStatus::kExecuted | TStatus::kCardPresent);
  CloseHandle(FPort);
  Open(second);
  EXPECT_EQ(Status(), TStatus::kExecuted);
}

// Arguments reach the sim intact, spaces and Cyrillic included, with environment entries.
TEST_F(SimComPort, ArgumentsAndEnvironmentReachTheSim) {
  test::TSimProcess sim({"--reader-version", "Кирен-М1 v2 test"}, FTmp.Path(),
                        {"KIREN_UNUSED=a b"});
  EXPECT_EQ(sim.Command("version"), "version: Кирен-М1 v2 test");
}

}  // namespace
}  // namespace kiren
