// kiren-cli on a shared register: what it refuses over the network, and what it says on stderr
// each time it opens the register (an unverified server, a login that may rewrite it).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../journal/pg_fixture.h"
#include "cli_fixture.h"
#include "journal/journal_columns.h"
#include "journal/pg_journal.h"

namespace kiren::test {
namespace {

TJournalRecord CodeWriteRowForCli() {
  TJournalRecord r;
  r.Time = std::chrono::system_clock::now();
  r.Station = "desk-1";
  r.CardUid = "04AA";
  r.CodeHex = "64";
  r.Verify = TCheckOutcome::Verified;
  return r;
}

class TRegisterCliTest : public TCliFixture {
 protected:
  TRegisterCliTest() : TCliFixture("kiren-cli-register") {}
  void SetUp() override { FEnv = PrivateEnv(); }

  struct TRun {
    int Status = -1;
    std::string Out, Err;
  };
  // kiren-cli journal on the register AConnection names, with AExtra options.
  TRun Journal(const std::string& AConnection, const std::vector<std::string>& AExtra = {}) {
    std::vector<std::string> args = {"--register", AConnection};
    args.insert(args.end(), AExtra.begin(), AExtra.end());
    return JournalWith(args);
  }
  // kiren-cli journal with AArgs.
  TRun JournalWith(const std::vector<std::string>& AArgs) {
    const std::string before = ReadText(FDir + "/cli.err");
    std::vector<std::string> args = {"journal"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    TRun run;
    run.Out = RunCli(args, run.Status);
    run.Err = ReadText(FDir + "/cli.err").substr(before.size());
    return run;
  }
  // The register made in ADb by its administrator, holding one card written.
  static void RegisterWithOneRow(const TPgTestDatabase& ADb) {
    CreateRegister(ADb);
    auto admin = OpenPgJournal({.Connection = ADb.Connection()});
    ASSERT_TRUE(admin.ok());
    ASSERT_TRUE(admin.value()->Append(CodeWriteRowForCli()).ok());
  }
};

// Nothing listens on 127.0.0.1 port 1: the tool never gets that far without verify-full.
constexpr const char* kTcpRegister = "host=127.0.0.1 port=1 dbname=kiren user=station1";

TEST_F(TRegisterCliTest, ATcpRegisterWithoutVerifyFullIsRefused) {
  for (const std::string extra : {"", " sslmode=require"}) {
    const TRun run = Journal(kTcpRegister + extra);
    EXPECT_EQ(run.Status, 5) << run.Err;
    EXPECT_NE(run.Err.find("sslmode=verify-full"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("sslrootcert="), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("--register-insecure"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("Нет связи"), std::string::npos) << run.Err;  // never connected
  }
}

TEST_F(TRegisterCliTest, RegisterInsecureIsStatedEachTime) {
  for (int i = 0; i < 2; ++i) {
    const TRun run = Journal(kTcpRegister, {"--register-insecure"});
    EXPECT_EQ(run.Status, 5) << run.Err;  // allowed, and then not reached
    EXPECT_NE(run.Err.find("сервер журнала «127.0.0.1» не проверяется"), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("Нет связи"), std::string::npos) << run.Err;
  }
}

// The README's station login is told nothing; a login that may write the tables is told once.
TEST_F(TRegisterCliTest, ALoginThatCanRewriteTheRegisterIsToldSo) {
  KIREN_REQUIRE_PG();
  TPgStationLogin station;
  TPgTestDatabase db;
  ASSERT_NO_FATAL_FAILURE(RegisterWithOneRow(db));

  const TRun asStation = Journal(db.Connection(station.Name()));
  EXPECT_EQ(asStation.Status, 0) << asStation.Err;
  EXPECT_EQ(asStation.Err, "");
  EXPECT_NE(asStation.Out.find("UID 04AA"), std::string::npos) << asStation.Out;

  const TRun asOwner = Journal(db.Connection());
  EXPECT_EQ(asOwner.Status, 0) << asOwner.Err;
  EXPECT_NE(asOwner.Err.find("с этого рабочего места журнал можно переписать"), std::string::npos)
      << asOwner.Err;
  EXPECT_EQ(std::count(asOwner.Err.begin(), asOwner.Err.end(), '\n'), 1) << asOwner.Err;
}

// A row changed behind the register's back: printed as its number and what is wrong only, and
// exported with every field as guarded text.
TEST_F(TRegisterCliTest, ARowChangedOutsideTheToolIsPrintedDamaged) {
  KIREN_REQUIRE_PG();
  TPgStationLogin station;
  TPgTestDatabase db;
  ASSERT_NO_FATAL_FAILURE(RegisterWithOneRow(db));
  ASSERT_EQ(db.Exec("UPDATE kiren_journal SET card_uid = E'=cmd|\\x1b[2J'"), "");

  const TRun text = Journal(db.Connection(station.Name()));
  EXPECT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out, "№1  Запись повреждена: не по форме UID карты\n");
  const TRun csv = Journal(db.Connection(station.Name()), {"--csv"});
  EXPECT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_NE(csv.Out.find("\r\n1 (Запись повреждена: не по форме UID карты);"), std::string::npos)
      << csv.Out;
  EXPECT_NE(csv.Out.find(";'=cmd|"), std::string::npos) << csv.Out;
}

// The test server's TLS listener: verified, read without a word; not verified, read only with
// --register-insecure or AllowUnverifiedServer=1 in the settings, which is said.
TEST_F(TRegisterCliTest, TlsRegisterIsReadVerifiedOrWhenAllowed) {
  KIREN_REQUIRE_PG_TLS(tls);
  TPgTestDatabase db;
  ASSERT_NO_FATAL_FAILURE(RegisterWithOneRow(db));
  const TRun run = Journal(tls + " dbname=" + db.Name());
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_NE(run.Out.find("UID 04AA"), std::string::npos) << run.Out;

  const std::string unverified = tls + " dbname=" + db.Name() + " sslmode=require";
  const TRun refused = Journal(unverified);
  EXPECT_EQ(refused.Status, 5) << refused.Err;
  EXPECT_NE(refused.Err.find("sslmode=verify-full"), std::string::npos) << refused.Err;
  const TRun insecure = Journal(unverified, {"--register-insecure"});
  EXPECT_EQ(insecure.Status, 0) << insecure.Err;
  EXPECT_NE(insecure.Err.find("не проверяется"), std::string::npos) << insecure.Err;
  EXPECT_NE(insecure.Out.find("UID 04AA"), std::string::npos) << insecure.Out;

  // The same allowed by [Journal] of the settings.
  const std::string settings = FDir + "/settings.ini";
  std::ofstream(settings) << "[Journal]\nBackend=postgresql\nConnection=" << unverified
                          << "\nAllowUnverifiedServer=1\n";
  const TRun allowed = JournalWith({"--settings", settings});
  EXPECT_EQ(allowed.Status, 0) << allowed.Err;
  EXPECT_NE(allowed.Err.find("не проверяется"), std::string::npos) << allowed.Err;
  EXPECT_NE(allowed.Out.find("UID 04AA"), std::string::npos) << allowed.Out;
}

}  // namespace
}  // namespace kiren::test
