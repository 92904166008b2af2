// The register over TCP: only a server verified by its certificate (sslmode=verify-full) gets
// the station's password, unless the settings allow otherwise, which is then said each time.
// Linux only: the server standing in for the register is written with POSIX sockets; the test
// server's verified TLS is tried on every system (pg_tls_server_test).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal_open.h"
#include "journal/pg_journal.h"
#include "journal_rows.h"
#include "pg_fixture.h"

namespace kiren {
namespace {

// A server on 127.0.0.1 that declines TLS and asks for the password in clear text, as one
// standing in for the register would; it keeps what it is sent.
class TPlainServer {
 public:
  TPlainServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListen, 8);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TPlainServer() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }

  int Port() const { return FPort; }
  int Connections() const { return FConnections; }
  std::vector<std::string> Passwords() const {
    std::lock_guard lock(FMutex);
    return FPasswords;
  }

 private:
  void Serve() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0)
        continue;
      const int fd = ::accept(FListen, nullptr, nullptr);
      if (fd < 0)
        continue;
      ++FConnections;
      timeval timeout{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      Talk(fd);
      ::close(fd);
    }
  }

  static bool ReadAll(int AFd, void* ABuf, std::size_t ASize) {
    auto* p = static_cast<char*>(ABuf);
    while (ASize > 0) {
      const ssize_t n = ::read(AFd, p, ASize);
      if (n <= 0)
        return false;
      p += n;
      ASize -= static_cast<std::size_t>(n);
    }
    return true;
  }
  static std::uint32_t Be32(const unsigned char* AP) {
    return (std::uint32_t(AP[0]) << 24) | (std::uint32_t(AP[1]) << 16) |
           (std::uint32_t(AP[2]) << 8) | AP[3];
  }

  void Talk(int AFd) {
    for (;;) {  // TLS and GSS requests are declined, then the start-up message comes
      unsigned char head[8];
      if (!ReadAll(AFd, head, 8))
        return;
      const std::uint32_t len = Be32(head), code = Be32(head + 4);
      if (len < 8 || len > 10000)
        return;
      std::vector<char> rest(len - 8);
      if (!rest.empty() && !ReadAll(AFd, rest.data(), rest.size()))
        return;
      if (code == 80877103 || code == 80877104) {
        if (::write(AFd, "N", 1) != 1)
          return;
        continue;
      }
      break;
    }
    const unsigned char askClearText[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
    if (::write(AFd, askClearText, sizeof askClearText) != sizeof askClearText)
      return;
    unsigned char head[5];
    if (!ReadAll(AFd, head, 5) || head[0] != 'p')
      return;
    const std::uint32_t len = Be32(head + 1);
    if (len < 4 || len > 10000)
      return;
    std::string password(len - 4, '\0');
    if (!ReadAll(AFd, password.data(), password.size()))
      return;
    password.resize(std::strlen(password.c_str()));
    std::lock_guard lock(FMutex);
    FPasswords.push_back(password);
  }

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  mutable std::mutex FMutex;
  std::vector<std::string> FPasswords;
  std::thread FThread;
};

class PgTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fDir = testing::TempDir() + test::UniqueName("kiren-tls");
    std::filesystem::create_directories(fDir);
    fPassFile = fDir + "/pgpass";
    std::ofstream(fPassFile) << "127.0.0.1:*:*:station1:the-password\n";
    ::chmod(fPassFile.c_str(), 0600);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }

  std::string PlainServer(const std::string& AExtra) const {
    return "host=127.0.0.1 port=" + std::to_string(fServer.Port()) +
           " dbname=kiren user=station1 connect_timeout=10 passfile=" + fPassFile + AExtra;
  }

  TPlainServer fServer;
  std::string fDir, fPassFile;
};

TEST_F(PgTlsTest, WithoutVerifyFullTheToolDoesNotEvenConnect) {
  for (const char* extra : {"", " sslmode=prefer", " sslmode=require", " sslmode=verify-ca"}) {
    const auto journal = OpenPgJournal({.Connection = PlainServer(extra)});
    ASSERT_FALSE(journal.ok()) << extra;
    EXPECT_EQ(journal.error().Kind, TJournalErrorKind::BadInput);
    EXPECT_NE(journal.error().Message.find("sslrootcert="), std::string::npos)
        << journal.error().Message;
    // The same through the settings a station reads.
    const auto configured =
        OpenConfiguredJournal({TJournalBackend::PostgreSql, PlainServer(extra)}, "");
    ASSERT_FALSE(configured.ok()) << extra;
    EXPECT_EQ(configured.error().Kind, TJournalErrorKind::BadInput);
  }
  EXPECT_EQ(fServer.Connections(), 0);
}

TEST_F(PgTlsTest, AServerWithoutTlsIsRefusedAndGetsNoPassword) {
  const auto journal = OpenPgJournal({.Connection = PlainServer(" sslmode=verify-full")});
  ASSERT_FALSE(journal.ok());
  EXPECT_EQ(journal.error().Kind, TJournalErrorKind::Unavailable) << journal.error().Message;
  EXPECT_GE(fServer.Connections(), 1);
  EXPECT_TRUE(fServer.Passwords().empty());
}

// Allowed explicitly, an unverified server is reached, and the tool says so every time it
// opens the journal: such a server may be one that collects passwords.
TEST_F(PgTlsTest, AnUnverifiedServerAllowedByTheSettingsIsNamedEachTime) {
  auto journal = OpenConfiguredJournal({.Backend = TJournalBackend::PostgreSql,
                                        .Connection = PlainServer(" sslmode=prefer"),
                                        .AllowUnverifiedServer = true},
                                       "");
  ASSERT_TRUE(journal.ok()) << journal.error().Message;  // the server is away: opened all the same
  const std::vector<std::string> warnings = journal.value()->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("не проверяется"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("127.0.0.1"), std::string::npos) << warnings[0];
  EXPECT_EQ(fServer.Passwords(), std::vector<std::string>{"the-password"});
}

}  // namespace
}  // namespace kiren
