// The port on Windows against a reader: a real one on the COM port KIREN_TEST_COM names
// ("COM5"), else kiren-sim, whose pseudo-terminal the broker maps as a COM port under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "port_exchange.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "serial/com_port.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The port under test: the one KIREN_TEST_COM names ("COM5", a real reader), else kiren-sim's,
// which the broker maps as a COM port of the Wine prefix.
class ComPortWindowsDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Name = std::getenv("KIREN_TEST_COM"); Name != nullptr && *Name != '\0') {
      FPortName = Name;
      return;
    }
    FSim = std::make_unique<test::TSimProcess>(std::vector<std::string>{}, FTmp.Path());
    FPortName = FSim->PortName();
  }

  // Opens APort 115200 8N1, reads returning at once, writes given up to 1 s.
  void Open(TMyComPort& APort) {
    APort.SetPort(FPortName);
    ASSERT_TRUE(APort.SetParams("115200-8-N-1", false));
    APort.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
    ASSERT_TRUE(APort.Open(true)) << FPortName << ": " << APort.LastErrorStr();
  }

  test::TTempDir FTmp{"kiren-comport"};
  std::unique_ptr<test::TSimProcess> FSim;
  std::string FPortName;
};

TEST_F(ComPortWindowsDevice, SettingsReachTheDriver) {
  TMyComPort Port;
  ASSERT_NO_FATAL_FAILURE(Open(Port));

  // What the driver holds now, read back.
  Port.Settings().SetBaudRate(0);  // overwritten by ReadConfig
  ASSERT_TRUE(Port.ReadConfig()) << Port.LastErrorStr();
  EXPECT_EQ(Port.ParamsAsString(), "115200-8-N-1");
  EXPECT_EQ(Port.TimeoutsAsString(), "RI:-1 RM:0 RC:0 WM:1 WC:1000");
  EXPECT_TRUE(Port.Close());
}

TEST_F(ComPortWindowsDevice, VersionAndStatusAnswersComeBackWhole) {
  TMyComPort Port;
  ASSERT_NO_FATAL_FAILURE(Open(Port));

  TProtocol Proto([&](const Bytes& AReq, std::uint8_t& ACmd, Bytes& AData) {
    return test::PortExchange(Port, AReq, ACmd, AData);
  });
  std::string Ver;
  ASSERT_EQ(Proto.GetVer(Ver), kResOk) << Port.LastErrorStr();
  EXPECT_FALSE(Ver.empty());
  TStatus Status;
  EXPECT_EQ(Proto.GetStatus(Status), kResOk) << Port.LastErrorStr();

  // A read with nothing waiting returns at once with nothing, and is no failure.
  Port.ClearError();
  std::uint8_t Buf[16];
  const auto Start = Clock::now();
  EXPECT_EQ(Port.ReadBuffer(Buf, sizeof Buf), 0);
  EXPECT_LT(Clock::now() - Start, 500ms);
  EXPECT_EQ(Port.LastErrorCode(), 0u);
  EXPECT_FALSE(Port.WaitReadable(50));

  EXPECT_TRUE(Port.Close());
  EXPECT_EQ(Port.WriteStr(TBuilder::Finalize(TBuilder::Req_GetVerInfo())), 0);
  EXPECT_EQ(Port.LastErrorStr(), "COM-порт закрыт");
}

}  // namespace
}  // namespace kiren
