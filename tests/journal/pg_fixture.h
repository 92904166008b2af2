// Tests against a real PostgreSQL server: scripts/pg-test-cluster starts a throwaway cluster
// and names it in KIREN_TEST_PG (a libpq connection string as the superuser). Each test gets a
// database of its own, dropped afterwards, so tests may run side by side.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiren::test {

inline constexpr const char* kNoServerMessage =
    "KIREN_TEST_PG is not set: no PostgreSQL test server (run under "
    "'scripts/pg-test-cluster run ...' or scripts/test)";

// The test server's connection string, or nothing when none was started.
std::optional<std::string> TestServer();

// Runs ASql on the test server's database ADatabase (empty: the one KIREN_TEST_PG names) as the
// superuser; empty on success, else the server's message.
std::string AdminExec(const std::string& ASql, const std::string& ADatabase = {});

// Runs ASql (statements separated by ';', in one transaction unless they say otherwise) over a
// connection of its own to AConnection; empty on success, else the server's message.
std::string ExecIn(const std::string& AConnection, const std::string& ASql);

// A database of its own for one test, created on the test server and dropped at the end.
class TPgTestDatabase {
 public:
  // AOwner: role that owns the database (empty: the superuser).
  explicit TPgTestDatabase(const std::string& AOwner = {});
  ~TPgTestDatabase();
  TPgTestDatabase(const TPgTestDatabase&) = delete;
  TPgTestDatabase& operator=(const TPgTestDatabase&) = delete;

  const std::string& Name() const { return FName; }
  // Connection string to this database as the superuser, or as AUser.
  std::string Connection(const std::string& AUser = {}) const;
  // Runs ASql in this database as the superuser; empty on success, else the message.
  std::string Exec(const std::string& ASql) const { return AdminExec(ASql, FName); }

 private:
  std::string FName;
};

// A name unique to this process and call, for databases and roles.
std::string UniqueName(const std::string& APrefix);

// A role of the test server for one test, dropped at the end (declare it before the databases
// it uses, so that they are dropped first). AOptions follows "CREATE ROLE name", e.g.
// "LOGIN IN ROLE kiren_station".
class TPgTestLogin {
 public:
  explicit TPgTestLogin(const std::string& APrefix, const std::string& AOptions = "LOGIN");
  ~TPgTestLogin();
  TPgTestLogin(const TPgTestLogin&) = delete;
  TPgTestLogin& operator=(const TPgTestLogin&) = delete;

  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

// A station's login: a member of the register's station role only (kiren_station, which the
// test server has; made here when it is missing).
class TPgStationLogin : public TPgTestLogin {
 public:
  TPgStationLogin();
};

// A register made by the administrator (the superuser) in ADatabase, as the program creates it.
void CreateRegister(const TPgTestDatabase& ADatabase);

// The test server's TLS listener (KIREN_TEST_PG_TLS: host, port, user, verify-full, its CA and
// password file), or nothing when it was started without --tls.
std::optional<std::string> TestTlsServer();
inline constexpr const char* kNoTlsServerMessage =
    "KIREN_TEST_PG_TLS is not set: the test server has no TLS listener (run under "
    "'scripts/pg-test-cluster run --tls ...' or scripts/test)";

}  // namespace kiren::test

// Skips the test when no test server was started.
#define KIREN_REQUIRE_PG()                             \
  do {                                                 \
    if (!::kiren::test::TestServer())                  \
      GTEST_SKIP() << ::kiren::test::kNoServerMessage; \
  } while (false)

// Skips the test when the test server has no TLS listener; otherwise declares the string AVar
// holding its connection (without a database name).
#define KIREN_REQUIRE_PG_TLS(AVar)                          \
  KIREN_REQUIRE_PG();                                       \
  const auto AVar##Server = ::kiren::test::TestTlsServer(); \
  if (!AVar##Server)                                        \
    GTEST_SKIP() << ::kiren::test::kNoTlsServerMessage;     \
  const std::string& AVar = *AVar##Server
