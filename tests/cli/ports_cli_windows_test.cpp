// kiren-cli ports on Windows: the reader's virtual COM port as the system lists it, a device of
// the Ports setup class (registered here as a driver's setup would, its PortName the COM port
// the virtual reader is mapped to), and the port found used for a command.
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "cli_fixture.h"
#include "support/ports_class_windows.h"

namespace kiren::test {
namespace {

const wchar_t kDescription[] = L"kiren-cli ports test";

class TPortsCliTest : public TCliFixture {
 protected:
  TPortsCliTest() : TCliFixture("kiren-cli-ports") {}
  void SetUp() override {
    FEnv = PrivateEnv();
    RemovePortsClassDevices(kDescription);
  }
  void TearDown() override {
    RemovePortsClassDevices(kDescription);
    TCliFixture::TearDown();
  }
};

TEST_F(TPortsCliTest, ListsTheReaderAndOnlyIt) {
  const std::string port = StartSimProcess();
  ASSERT_EQ(port.rfind("COM", 0), 0u) << port;
  int status = -1;
  const std::string before = RunCli({"ports"}, status);
  ASSERT_EQ(status, 0) << before;
  ASSERT_EQ(before.find(port + "\n"), std::string::npos) << before;

  // The reader, and a device of the same maker with another product ID.
  RegisterPortsClassDevice(L"USB\\VID_0483&PID_5740&REV_0200",
                           L"Кирен-М1 (" + Utf8ToWide(port) + L")", Utf8ToWide(port), kDescription);
  RegisterPortsClassDevice(L"USB\\VID_0483&PID_5741&REV_0200", L"Other (COM250)", L"COM250",
                           kDescription);
  std::string out = RunCli({"ports"}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(port + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("COM250"), std::string::npos) << out;
  out = RunCli({"--json", "ports"}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"" + port + "\""), std::string::npos) << out;
  EXPECT_EQ(out.find("COM250"), std::string::npos) << out;

  // The port listed is the reader's.
  out = RunCli({port, "info"}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Версия: Kiren-M1 v5.3\n"), std::string::npos) << out;

  RemovePortsClassDevices(kDescription);
  out = RunCli({"ports"}, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find(port + "\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace kiren::test
