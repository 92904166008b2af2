/*
 * Tests how the journal's settings are read and checked. IniSection pulls one section's key and
 * value pairs out of an INI text, and ParseJournalSettings turns those pairs into a backend and
 * connection string, or into a BadInput refusal. UnverifiedServerProblem decides whether a
 * PostgreSQL string would reach a server over TCP without full verification, and
 * OpenConfiguredJournal opens the default SQLite file. The table-driven tests run each case under
 * SCOPED_TRACE, so a failure names its case. TEnvironment sets and restores libpq's environment
 * variables around each case, because the verification check reads the string together with the
 * environment's fallbacks.
 */
#include "journal/journal_settings.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "journal/journal_open.h"
#include "journal/pg_client_files.h"
#include "support/env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kiren {
namespace {

// The input mixes \n and \r\n line endings, comment lines that start with ';' or '#', a padded key
// and value, a double-quoted value and a line with no '='. The expected pairs show how each is
// handled. Comments and the line without '=' are dropped. Blanks and the trailing CR are trimmed,
// and the header "[Journal]\r" still matches. The quotes around the connection are removed. Keys
// under [Common] and [Other] are not taken, even where they share a name with a key in [Journal].
TEST(JournalSettingsTest, IniSectionReadsOnlyItsSection) {
  const std::string ini =
      "[Common]\nConnection=elsewhere\n"
      "[Journal]\r\n"
      "; a comment\n"
      "# another\n"
      "  Backend = postgresql \r\n"
      "Connection=\"host=/tmp/pg dbname=kiren user=station1\"\n"
      "no equals sign\n"
      "[Other]\nBackend=sqlite\n";
  const TIniPairs expected = {{"Backend", "postgresql"},
                              {"Connection", "host=/tmp/pg dbname=kiren user=station1"}};
  EXPECT_EQ(IniSection(ini, "Journal"), expected);
  // A section that is absent yields an empty list of pairs, not an error.
  EXPECT_TRUE(IniSection(ini, "Missing").empty());
}

// One row of the table below. It holds a section's pairs and either the settings expected or, when
// Expected is empty, a piece of text the refusal's message must contain.
struct TSettingsCase {
  const char* Name = "";
  TIniPairs Section{};
  std::optional<TJournalSettings> Expected{};  // nothing: refused
  const char* MessagePart = "";                // in the refusal
};

TEST(JournalSettingsTest, BackendAndConnection) {
  // The password is kept in one constant so that every refusal can be checked never to echo it
  // back, whichever form of the string carried it.
  const std::string secret = "s3cr3t-word";
  // The cases spell out the rules. An empty section means SQLite, and a Connection with no Backend
  // means PostgreSQL. An explicit SQLite ignores the Connection. Keys match in any case, while the
  // backend's value is matched case-insensitively and "mysql" is refused. A password is refused in
  // every form: keyword, quoted, empty, in the URI's user part, as a URI parameter, and even with
  // the backend set to SQLite. A string that cannot be parsed is refused as such, even when it
  // mentions a password. AllowUnverifiedServer takes only 1 or 0.
  const TSettingsCase cases[] = {
      {.Name = "empty section", .Section = {}, .Expected = TJournalSettings{}},
      {.Name = "connection alone means PostgreSQL",
       .Section = {{"Connection", "host=db1 dbname=kiren user=station1"}},
       .Expected =
           TJournalSettings{TJournalBackend::PostgreSql, "host=db1 dbname=kiren user=station1"}},
      {.Name = "explicit sqlite ignores the connection",
       .Section = {{"Backend", "SQLite"}, {"Connection", "host=db1"}},
       .Expected = TJournalSettings{}},
      {.Name = "keys in any case",
       .Section = {{"backend", "PostgreSQL"}, {"CONNECTION", "postgresql://st1@db1/kiren"}},
       .Expected = TJournalSettings{TJournalBackend::PostgreSql, "postgresql://st1@db1/kiren"}},
      {.Name = "PostgreSQL from the environment",
       .Section = {{"Backend", "postgresql"}},
       .Expected = TJournalSettings{TJournalBackend::PostgreSql, ""}},
      {.Name = "unknown backend",
       .Section = {{"Backend", "mysql"}},
       .Expected = std::nullopt,
       .MessagePart = "Backend=mysql"},
      {.Name = "password keyword",
       .Section = {{"Connection", "host=db1 user=st1 password=" + secret}},
       .Expected = std::nullopt,
       .MessagePart = pg_client_files::kPasswordFile},
      {.Name = "quoted password keyword",
       .Section = {{"Connection", "host=db1 password = '" + secret + " x'"}},
       .Expected = std::nullopt,
       .MessagePart = pg_client_files::kPasswordFile},
      {.Name = "empty password keyword",
       .Section = {{"Connection", "host=db1 password="}},
       .Expected = std::nullopt,
       .MessagePart = pg_client_files::kPasswordFile},
      {.Name = "password in a URI",
       .Section = {{"Connection", "postgresql://st1:" + secret + "@db1/kiren"}},
       .Expected = std::nullopt,
       .MessagePart = "PGPASSFILE"},
      {.Name = "password as a URI parameter",
       .Section = {{"Connection", "postgresql://db1/kiren?password=" + secret}},
       .Expected = std::nullopt,
       .MessagePart = "PGPASSFILE"},
      {.Name = "password with the backend off is still refused",
       .Section = {{"Backend", "sqlite"}, {"Connection", "password=" + secret}},
       .Expected = std::nullopt,
       .MessagePart = pg_client_files::kPasswordFile},
      {.Name = "unreadable string",
       .Section = {{"Connection", "host=db1 dbname"}},
       .Expected = std::nullopt,
       .MessagePart = "не разобрана"},
      {.Name = "an unverified server allowed",
       .Section = {{"Connection", "host=db1"}, {"AllowUnverifiedServer", "1"}},
       .Expected = TJournalSettings{TJournalBackend::PostgreSql, "host=db1", true}},
      {.Name = "an unverified server not allowed",
       .Section = {{"Connection", "host=db1"}, {"allowunverifiedserver", "0"}},
       .Expected = TJournalSettings{TJournalBackend::PostgreSql, "host=db1", false}},
      {.Name = "an unverified server allowed in words",
       .Section = {{"Connection", "host=db1"}, {"AllowUnverifiedServer", "yes"}},
       .Expected = std::nullopt,
       .MessagePart = "AllowUnverifiedServer=yes"},
      {.Name = "unreadable string mentioning a password",
       .Section = {{"Connection", "host=db1 passwd " + secret}},
       .Expected = std::nullopt,
       .MessagePart = "не разобрана"},
  };
  for (const TSettingsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto result = ParseJournalSettings(c.Section);
    // An accepted case compares the whole settings value. The error's message is streamed, so an
    // unexpected refusal shows its reason.
    if (c.Expected) {
      ASSERT_TRUE(result.ok()) << result.error().Message;
      EXPECT_EQ(result.value(), *c.Expected);
      continue;
    }
    // A refused case must be BadInput, must contain the expected part, and must never contain the
    // secret, so that a log of the refusal cannot leak the password.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().Kind, TJournalErrorKind::BadInput);
    EXPECT_NE(result.error().Message.find(c.MessagePart), std::string::npos)
        << result.error().Message;
    EXPECT_EQ(result.error().Message.find(secret), std::string::npos) << result.error().Message;
  }
}

// libpq's variables of the environment, set for one case and put back afterwards.
class TEnvironment {
 public:
  // For each name, saves its current value (nothing when unset), then sets the new value, or
  // unsets the variable when the value given is null.
  explicit TEnvironment(std::vector<std::pair<const char*, const char*>> AValues) {
    for (const auto& [name, value] : AValues) {
      const char* old = std::getenv(name);
      FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        test::SetEnv(name, value);
      else
        test::UnsetEnv(name);
    }
  }
  // Puts back each saved value in the order the values were saved, unsetting any variable that was
  // unset before.
  ~TEnvironment() {
    for (const auto& [name, value] : FSaved)
      if (value)
        test::SetEnv(name, *value);
      else
        test::UnsetEnv(name);
  }

 private:
  // The names are copied into strings, so the saved list does not depend on the lifetime of the
  // pointers passed in.
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Over TCP the server must be verified (sslmode=verify-full); Unix sockets are exempt. The
// string is read as libpq reads it, with the environment's fallbacks.
TEST(JournalSettingsTest, ServerReachedOverTcpMustBeVerified) {
  // Connection is the string under test. Env adds variables for this case only. Refused tells
  // whether a problem text is expected.
  struct TCase {
    const char* Connection;
    std::vector<std::pair<const char*, const char*>> Env;
    bool Refused;
  };
  // Over TCP, only sslmode=verify-full passes; prefer, require and verify-ca are all refused. A
  // hostaddr, or any TCP entry in a list of hosts, makes the string refused even when another host
  // is a socket. PGSSLMODE counts only when the string names no sslmode, and a socket host passes
  // whatever the mode.
  const TCase cases[] = {
      {"host=/var/run/postgresql dbname=kiren", {}, false},
      // libpq's default: the Unix socket; on Windows, localhost over TCP.
      {"dbname=kiren", {}, !pg_client_files::kDefaultHostIsSocket},
      {"host=@kiren dbname=kiren", {}, false},  // an abstract socket
      {"postgresql:///kiren?host=/var/run/postgresql", {}, false},
      {"host=db1 dbname=kiren", {}, true},
      {"host=localhost", {}, true},
      {"host=db1 sslmode=prefer", {}, true},
      {"host=db1 sslmode=require", {}, true},
      {"host=db1 sslmode=verify-ca sslrootcert=/etc/ca.crt", {}, true},
      {"host=db1 sslmode=verify-full", {}, false},
      {"host=/tmp hostaddr=192.0.2.1", {}, true},  // a hostaddr is always TCP
      {"host=/tmp,db2 sslmode=require", {}, true},
      {"postgresql://db1/kiren", {}, true},
      {"postgresql://db1/kiren?sslmode=verify-full&sslrootcert=/etc/ca.crt", {}, false},
      {"postgresql://[2001:db8::1]:5433/kiren", {}, true},
      {"service=kiren", {}, true},  // the service file may name any host
      {"dbname=kiren", {{"PGHOST", "db1"}}, true},
      {"dbname=kiren", {{"PGHOSTADDR", "192.0.2.1"}}, true},
      {"host=db1", {{"PGSSLMODE", "verify-full"}}, false},
      {"host=db1 sslmode=require", {{"PGSSLMODE", "verify-full"}}, true},  // the string wins
      {"host=/tmp", {{"PGSSLMODE", "disable"}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Connection);
    // Every variable that could change the outcome is unset first, so the outcome does not depend
    // on the environment of whoever runs the tests. The case's own values come later in the list
    // and so are applied over the unset.
    std::vector<std::pair<const char*, const char*>> env = {{"PGHOST", nullptr},
                                                            {"PGHOSTADDR", nullptr},
                                                            {"PGSSLMODE", nullptr},
                                                            {"PGSERVICE", nullptr}};
    env.insert(env.end(), c.Env.begin(), c.Env.end());
    TEnvironment scoped(env);
    // An empty text means the connection is accepted: it uses a socket, or it verifies the server
    // fully.
    const std::string problem = UnverifiedServerProblem(c.Connection);
    EXPECT_EQ(!problem.empty(), c.Refused) << problem;
    // A refusal must name every way forward: verify-full with a root certificate, the setting that
    // allows an unverified server, and the --register-insecure option.
    if (c.Refused) {
      EXPECT_NE(problem.find("sslmode=verify-full"), std::string::npos) << problem;
      EXPECT_NE(problem.find("sslrootcert="), std::string::npos) << problem;
      EXPECT_NE(problem.find("AllowUnverifiedServer=1"), std::string::npos) << problem;
      EXPECT_NE(problem.find("--register-insecure"), std::string::npos) << problem;
    }
  }
}

TEST(JournalSettingsTest, DefaultSettingsOpenTheSqliteFile) {
  // Default settings (an empty section) choose SQLite at the path given. The inner block destroys
  // the journal before the check that the file now exists.
  const test::TTempDir dir("kiren_jopen");
  const std::string path = dir.Path() + "/journal.sqlite3";
  {
    auto journal = OpenConfiguredJournal(ParseJournalSettings({}).value(), path);
    ASSERT_TRUE(journal.ok()) << journal.error().Message;
    // The journal's Location must include the path it was given.
    EXPECT_NE(journal.value()->Location().find(path), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kiren
