#include "pg_fixture.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "journal/pg_handle.h"
#include "journal/pg_journal.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace kiren::test {

namespace {

// True when the test server is reached over TCP (from Windows, which has no Unix socket): every
// login then needs its password.
bool ServerOverTcp() {
  const std::optional<std::string> server = TestServer();
  if (!server)
    return false;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(server->c_str(), nullptr), &PQconninfoFree);
  for (const PQconninfoOption* o = options.get(); o != nullptr && o->keyword != nullptr; ++o)
    if (std::string(o->keyword) == "host" && o->val != nullptr && *o->val != '\0')
      return o->val[0] != '/' && o->val[0] != '@';
  return false;
}

// Over TCP, the logins made for the tests get a random password each, kept in a password file
// of the process's own that their connections name.
class TLoginPasswords {
 public:
  TLoginPasswords() : FDir("kiren-pgpass") {}

  // The PASSWORD clause for a new login AName, its line written to the file.
  std::string Add(const std::string& AName) {
    std::random_device random;
    const std::string password = "t" + std::to_string(random()) + std::to_string(random());
    std::lock_guard lock(FMutex);
    std::ofstream(File(), std::ios::app) << "*:*:*:" << AName << ":" << password << "\n";
    SetFileMode(File(), 0600);
    return " PASSWORD '" + password + "'";
  }
  // The file, as a connection string names it (quoted: the folder may hold blanks).
  std::string PassFile() const { return "'" + File() + "'"; }

 private:
  std::string File() const { return FDir.Path() + "/pgpass"; }

  TTempDir FDir;
  std::mutex FMutex;
};

TLoginPasswords& LoginPasswords() {
  static TLoginPasswords passwords;
  return passwords;
}

}  // namespace

std::optional<std::string> TestServer() {
  const char* server = std::getenv("KIREN_TEST_PG");
  if (!server || !*server)
    return std::nullopt;
  return std::string(server);
}

std::string UniqueName(const std::string& APrefix) {
  static std::atomic<int> counter{0};
  return APrefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string AdminExec(const std::string& ASql, const std::string& ADatabase) {
  std::string conninfo = TestServer().value_or("");
  // A later keyword wins in a connection string.
  if (!ADatabase.empty())
    conninfo += " dbname=" + ADatabase;
  TPgConn conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK)
    return PgConnError(conn.get());
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  TPgResult r = PgExec(conn.get(), ASql);
  return r.Ok() ? std::string() : r.ErrorText();
}

std::string ExecIn(const std::string& AConnection, const std::string& ASql) {
  TPgConn conn(PQconnectdb(AConnection.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK)
    return PgConnError(conn.get());
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  TPgResult r(PQexec(conn.get(), ASql.c_str()));
  return r.Ok() ? std::string() : r.ErrorText();
}

TPgTestDatabase::TPgTestDatabase(const std::string& AOwner) : FName(UniqueName("kiren_t")) {
  std::string sql = "CREATE DATABASE " + FName;
  if (!AOwner.empty())
    sql += " OWNER " + AOwner;
  if (std::string error = AdminExec(sql); !error.empty())
    throw std::runtime_error("CREATE DATABASE: " + error);
}

TPgTestDatabase::~TPgTestDatabase() {
  AdminExec("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
}

std::string TPgTestDatabase::Connection(const std::string& AUser) const {
  std::string out = TestServer().value_or("") + " dbname=" + FName;
  if (!AUser.empty())
    out += " user=" + AUser;
  // A later keyword wins: the logins' own password file instead of the superuser's.
  if (!AUser.empty() && ServerOverTcp())
    out += " passfile=" + LoginPasswords().PassFile();
  return out;
}

TPgTestLogin::TPgTestLogin(const std::string& APrefix, const std::string& AOptions)
    : FName(UniqueName(APrefix)) {
  const std::string password = ServerOverTcp() ? LoginPasswords().Add(FName) : "";
  if (std::string error = AdminExec("CREATE ROLE " + FName + " " + AOptions + password);
      !error.empty())
    throw std::runtime_error("CREATE ROLE: " + error);
}

TPgTestLogin::~TPgTestLogin() {
  AdminExec("DROP ROLE IF EXISTS " + FName);
}

namespace {

const std::string& StationRole() {
  // Tests running side by side may both find it missing: the loser's error is harmless.
  AdminExec(std::string("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '") +
            kPgStationRole + "') THEN CREATE ROLE " + kPgStationRole + " NOLOGIN; END IF; END $$");
  static const std::string role = kPgStationRole;
  return role;
}

}  // namespace

TPgStationLogin::TPgStationLogin() : TPgTestLogin("kiren_st", "LOGIN IN ROLE " + StationRole()) {}

void CreateRegister(const TPgTestDatabase& ADatabase) {
  auto journal = OpenPgJournal({.Connection = ADatabase.Connection()});
  if (!journal.ok())
    throw std::runtime_error("register: " + journal.error().Message);
}

std::optional<std::string> TestTlsServer() {
  const char* server = std::getenv("KIREN_TEST_PG_TLS");
  if (!server || !*server)
    return std::nullopt;
  return std::string(server);
}

}  // namespace kiren::test
