// kiren-sim-broker, which gives Windows tests under Wine kiren-sim on a COM port: the link it
// makes in the prefix's dosdevices, the console it carries, and that a closed connection ends
// the sim and removes the link (a crashed test leaves nothing behind).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One connection to the broker, read line by line.
class TConnection {
 public:
  explicit TConnection(int APort) {
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(APort));
    timeval timeout{10, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      ADD_FAILURE() << "cannot connect to the broker";
  }
  ~TConnection() { Close(); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  void Send(const std::string& AText) {
    ASSERT_EQ(send(FFd, AText.data(), AText.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(AText.size()));
  }
  std::string Line() {
    for (;;) {
      const auto eol = FBuffer.find('\n');
      if (eol != std::string::npos) {
        std::string line = FBuffer.substr(0, eol);
        FBuffer.erase(0, eol + 1);
        return line;
      }
      char buf[256];
      const ssize_t n = recv(FFd, buf, sizeof buf, 0);
      if (n <= 0)
        return "(closed)";
      FBuffer.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Close() {
    if (FFd >= 0)
      close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
  std::string FBuffer;
};

class SimBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(FDosDevices);
    FBroker = std::make_unique<TProcess>(
        std::vector<std::string>{KIREN_SIM_BROKER_PATH, "--sim", TSimProcess::ProgramPath(),
                                 "--wineprefix", FTmp.Path()},
        std::vector<std::string>{}, FTmp.Path() + "/broker.err");
    ASSERT_TRUE(FBroker->WaitFor("broker: 127.0.0.1:", 10s)) << FBroker->Output();
    FPort = std::stoi(FBroker->ReadLine(10s).value_or("0"));
  }

  // The link's target, empty when there is no link.
  std::string Link(const std::string& AName) {
    std::error_code ec;
    const auto target = fs::read_symlink(FDosDevices + "/" + AName, ec);
    return ec ? std::string() : target.string();
  }

  bool GoneWithin(const std::string& AName, std::chrono::milliseconds ATimeout) {
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!Link(AName).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return Link(AName).empty();
  }

  TTempDir FTmp{"kiren-broker"};
  const std::string FDosDevices = FTmp.Path() + "/dosdevices";
  std::unique_ptr<TProcess> FBroker;
  int FPort = 0;
};

TEST_F(SimBroker, MapsTheSimCarriesItsConsoleAndCleansUpWhenTheConnectionEnds) {
  // A link left by a broker that was killed points to a terminal that is gone: taken over.
  fs::create_symlink("/dev/pts/999999", FDosDevices + "/com5");
  auto first = std::make_unique<TConnection>(FPort);
  first->Send("arg --reader-version\narg two words\nenv KIREN_UNUSED=1\nstart\n");
  ASSERT_EQ(first->Line(), "port: COM5");
  const std::string pty = Link("com5");
  EXPECT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
  struct stat st {};
  EXPECT_EQ(stat(pty.c_str(), &st), 0) << pty;
  first->Send("version\n");
  EXPECT_EQ(first->Line(), "version: two words");

  TConnection second(FPort);
  second.Send("start\n");
  EXPECT_EQ(second.Line(), "port: COM6");
  EXPECT_NE(Link("com6"), pty);

  first.reset();  // as when the test program crashes
  EXPECT_TRUE(GoneWithin("com5", 10s)) << Link("com5");
  EXPECT_FALSE(Link("com6").empty());
  {
    // The next sim does not get the port just released.
    TConnection third(FPort);
    third.Send("start\n");
    EXPECT_EQ(third.Line(), "port: COM7");
  }
  EXPECT_TRUE(GoneWithin("com7", 10s));
  second.Send("quit\n");  // the sim ends by itself: its last words, then the connection ends
  EXPECT_EQ(second.Line(), "bye");
  EXPECT_EQ(second.Line(), "(closed)");
  EXPECT_TRUE(GoneWithin("com6", 10s));
  // Only the links the test made or the broker removed were there.
  EXPECT_TRUE(fs::is_empty(FDosDevices));
}

TEST_F(SimBroker, RefusesWhatItCannotServeAndEndsWithItsInput) {
  struct TCase {
    std::string Request;
    std::string Answer;
  };
  const TCase cases[] = {
      {"bogus\n", "error: unknown request"},
      {"arg --feed\narg nonsense\nstart\n", "error: kiren-sim printed no port line: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    TConnection conn(FPort);
    conn.Send(c.Request);
    EXPECT_EQ(conn.Line(), c.Answer);
    EXPECT_EQ(conn.Line(), "(closed)");
  }
  EXPECT_TRUE(fs::is_empty(FDosDevices));
  FBroker->CloseStdin();
  EXPECT_EQ(FBroker->Wait(10s), 0);
}

}  // namespace
}  // namespace kiren::test
