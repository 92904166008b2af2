/*
 * Checks the pseudo-terminal host from the tool's side. A tool that opens the slave device and
 * writes a request frame must read back exactly the bytes the firmware returns for that request.
 * This holds under a delay fault, after the port is reopened, and with the line model's timing. A
 * hangup must show as hangup or error on the descriptor that is still open.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "protocol/answer_reader.h"
#include "protocol/frame.h"
#include "sim/pty_host.h"
#include "tests/support/answer_feed.h"

namespace kiren::sim {
namespace {

// Reads until the receive path is done (a complete frame, or a full buffer) or ATimeoutMs
// passed; returns the bytes read.
Bytes ReadFrame(int AFd, int ATimeoutMs) {
  TAnswerReader reader;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  // Each poll waits only for the time left until the shared deadline, so the whole read never
  // exceeds ATimeoutMs. Once the deadline has passed, readable reports false.
  auto readable = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{AFd, POLLIN, 0};
    return left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  };
  auto read = [AFd](std::uint8_t* ABuf, std::size_t ARoom) {
    // End of file is reported as -1, the same as an error.
    const ssize_t n = ::read(AFd, ABuf, ARoom);
    return n > 0 ? n : -1;
  };
  kiren::test::FeedAnswer(reader, readable, read);
  return reader.Received();
}

TEST(PtyHost, AnswersFramesOnTheSlaveAndHangsUp) {
  TFirmware fw;
  TPtyHost host(fw);
  EXPECT_EQ(host.DevicePath(), "/dev/" + host.PortName());
  EXPECT_EQ(host.PortName().rfind("pts/", 0), 0u);

  const int fd = ::open(host.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes req = TBuilder::Finalize({0xFE});
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  // The answer on the port must equal what the firmware returns for the same request.
  EXPECT_EQ(ReadFrame(fd, 5000), fw.Receive(req));

  // A delayed answer arrives late but whole.
  TFaults f;
  f.DelayMs = 300;
  fw.SetFaults(f);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  const Bytes late = ReadFrame(fd, 5000);
  // The 300 ms delay fault must hold the answer back at least 250 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  fw.SetFaults({});
  EXPECT_EQ(late, fw.Receive(req));

  host.Hangup();
  EXPECT_TRUE(host.HungUp());
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
  std::uint8_t b;
  // After the hangup, a read returns end of file or an error, never a byte.
  EXPECT_LE(::read(fd, &b, 1), 0);
  ::close(fd);
}

TEST(PtyHost, ToolMayReopenThePort) {
  TFirmware fw;
  TPtyHost host(fw);
  const Bytes req = TBuilder::Finalize({0xFF});
  // The port is opened, used and closed twice, and must answer both times.
  for (int round = 0; round < 2; ++round) {
    const int fd = ::open(host.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    EXPECT_EQ(ReadFrame(fd, 5000), fw.Receive(req));
    ::close(fd);
  }
}

// With the line model a request and its answer take at least their 8-N-1 line time, and the
// answer still arrives whole and unchanged.
TEST(PtyHost, LineModelTakesTheLineTime) {
  TFirmware fw;
  constexpr std::uint32_t kBaud = 9600;
  TPtyHost host(fw, kBaud);
  const int fd = ::open(host.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes req = TBuilder::Finalize({0xFE});
  const Bytes expected = fw.Receive(req);
  // At 8-N-1 each byte takes 10 bits on the line, so the line time is bytes × 10 / baud. For 30
  // bytes at 9600 baud, 10 000 000 × 30 / 9600 gives 31 250 µs.
  const auto lineTime = std::chrono::microseconds(
      10'000'000LL * static_cast<long long>(req.size() + expected.size()) / kBaud);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  EXPECT_EQ(ReadFrame(fd, 5000), expected);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, lineTime);
  ::close(fd);
}

}  // namespace
}  // namespace kiren::sim
