// The port on Windows against a reader on a real COM port, named by KIREN_TEST_COM ("COM5");
// skipped when it is unset. Under Wine the port can be kiren-sim's pseudo-terminal, linked
// as $WINEPREFIX/dosdevices/com5.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "port_exchange.h"
#include "protocol/answer_reader.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "serial/com_port.h"

namespace kiren {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string TestPort() {
  const char* Name = std::getenv("KIREN_TEST_COM");
  return Name == nullptr ? std::string() : std::string(Name);
}

#define KIREN_NEED_TEST_PORT()                                                            \
  if (TestPort().empty())                                                                 \
  GTEST_SKIP() << "KIREN_TEST_COM is not set: no COM port with a reader to test against " \
                  "(set it to a port such as COM5)"

TEST(ComPortWindowsDevice, SettingsReachTheDriver) {
  KIREN_NEED_TEST_PORT();
  TMyComPort Port;
  Port.SetPort(TestPort());
  ASSERT_TRUE(Port.SetParams("115200-8-N-1", false));
  Port.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
  ASSERT_TRUE(Port.Open(true)) << Port.LastErrorStr();

  // What the driver holds now, read back.
  Port.Settings().SetBaudRate(0);  // overwritten by ReadConfig
  ASSERT_TRUE(Port.ReadConfig()) << Port.LastErrorStr();
  EXPECT_EQ(Port.ParamsAsString(), "115200-8-N-1");
  EXPECT_EQ(Port.TimeoutsAsString(), "RI:-1 RM:0 RC:0 WM:1 WC:1000");
  EXPECT_TRUE(Port.Close());
}

TEST(ComPortWindowsDevice, VersionAndStatusAnswersComeBackWhole) {
  KIREN_NEED_TEST_PORT();
  TMyComPort Port;
  Port.SetPort(TestPort());
  ASSERT_TRUE(Port.SetParams("115200-8-N-1", false));
  Port.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
  ASSERT_TRUE(Port.Open(true)) << Port.LastErrorStr();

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
