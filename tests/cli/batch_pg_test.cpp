// Batch runs of kiren-cli on a shared PostgreSQL register: several stations on one series, and
// the register going away in the middle of a run. Each station is a kiren-cli process with a
// kiren-sim of its own. Cards change on the runs' events (their lines, the empty field seen), or
// come from a feed long enough that no card has to be written within its dwell.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../journal/pg_fixture.h"
#include "cli_fixture.h"
#include "journal/pg_journal.h"
#include "support/journal_rows.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSeries = "shared";

class TBatchPgTest : public ::testing::Test {
 protected:
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + FTmp.Path(), "KIREN_LOG_DIR=" + FTmp.Path() + "/logs",
            "LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + FTmp.Path() + "/data"};
  }
  std::unique_ptr<TSimProcess> Sim() {
    return std::make_unique<TSimProcess>(std::vector<std::string>{}, FTmp.Path(), Env());
  }
  // A station's batch: ACount cards of the shared series from code 1000 on the register.
  std::unique_ptr<TProcess> Station(const std::string& APort, const std::string& ARegister,
                                    int ACount, int AIndex) {
    return std::make_unique<TProcess>(
        std::vector<std::string>{KIREN_CLI_PATH, "--json", APort, "write-code", "--block", "4",
                                 "--size", "5", "--code", "1000", "--count", std::to_string(ACount),
                                 "--series", kSeries, "--wait", "20", "--register", ARegister},
        Env(), ErrPath(AIndex));
  }
  std::string ErrPath(int AIndex) const {
    return FTmp.Path() + "/cli" + std::to_string(AIndex) + ".err";
  }
  // Waits until station AIndex waits for its first card (it is connected).
  bool WaitReady(int AIndex) const { return WaitFileHolds(ErrPath(AIndex), "Карта 1 из ", 1, 60s); }
  // A station's cards, one after another: each is put into the field, taken away once the run
  // printed its line, and the next one put once the run saw the empty field (ATakenBefore
  // cards were taken away before). The last card stays unless ATakeLast.
  static void PresentCards(TSimProcess& ASim, TProcess& ACli, const std::string& AErrPath,
                           int AFirstUid, int ACount, int ATakenBefore = 0,
                           bool ATakeLast = false) {
    for (int k = 0; k < ACount; ++k) {
      const std::string uid = std::to_string(AFirstUid + k);
      ASSERT_FALSE(ASim.Command("put " + uid).empty());
      ASSERT_TRUE(ACli.WaitFor("\"uid\":\"" + uid + "\"", 60s)) << uid;
      if (k + 1 == ACount && !ATakeLast)
        return;
      ASSERT_FALSE(ASim.Command("remove").empty());
      ASSERT_TRUE(WaitFileHolds(AErrPath, "Карта снята", ATakenBefore + k + 1, 60s)) << uid;
    }
  }
  static std::vector<TJournalRecord> Rows(const std::string& ARegister) {
    return AllRows(OpenPgJournal({.Connection = ARegister}));
  }
  static std::vector<std::uint64_t> Spoiled(const std::string& ARegister) {
    auto journal = OpenPgJournal({.Connection = ARegister});
    if (!journal.ok())
      return {};
    auto spoiled = journal.value()->SpoiledCodes(kSeries);
    return spoiled.ok() ? spoiled.value() : std::vector<std::uint64_t>{};
  }
  // Every code from 1000 up to the highest is on exactly one card or spoiled.
  static void ExpectNoGapsButSpoiled(const std::vector<TJournalRecord>& ARows,
                                     const std::vector<std::uint64_t>& ASpoiled) {
    std::map<std::uint64_t, int> uses;
    for (const auto& row : ARows)
      if (row.ResultCode == 0)
        ++uses[std::stoull(row.CodeDec)];
    for (const auto& [code, count] : uses)
      EXPECT_EQ(count, 1) << "code " << code << " on " << count << " cards";
    const std::set<std::uint64_t> spoiled(ASpoiled.begin(), ASpoiled.end());
    const std::uint64_t top = uses.empty() ? 999 : uses.rbegin()->first;
    for (std::uint64_t code = 1000; code <= top; ++code)
      EXPECT_TRUE(uses.count(code) != 0 || spoiled.count(code) != 0) << "gap at " << code;
  }

  TTempDir FTmp{"kiren-batch-pg"};
};

// Four stations, 25 cards each, one series: 100 distinct codes, 100 rows, no gaps other than
// spoiled codes.
TEST_F(TBatchPgTest, FourStationsShareOneSeries) {
  KIREN_REQUIRE_PG();
  constexpr int kStations = 4, kCards = 25;
  // Each station logs in with a login of its own holding only the station role.
  std::vector<std::unique_ptr<TPgStationLogin>> logins;
  for (int i = 0; i < kStations; ++i)
    logins.push_back(std::make_unique<TPgStationLogin>());
  TPgTestDatabase db;
  CreateRegister(db);
  const std::string reg = db.Connection();
  std::vector<std::unique_ptr<TSimProcess>> sims;
  std::vector<std::unique_ptr<TProcess>> clis;
  for (int i = 0; i < kStations; ++i) {
    sims.push_back(Sim());
    clis.push_back(Station(sims.back()->PortName(), db.Connection(logins[i]->Name()), kCards, i));
  }
  std::vector<std::thread> hands;
  for (int i = 0; i < kStations; ++i) {
    ASSERT_TRUE(WaitReady(i)) << ReadFileText(ErrPath(i));
    // Distinct UIDs per station.
    hands.emplace_back([this, &sims, &clis, i] {
      PresentCards(*sims[i], *clis[i], ErrPath(i), (i + 2) * 10000000 + 1, kCards);
    });
  }
  for (auto& hand : hands)
    hand.join();
  for (int i = 0; i < kStations; ++i) {
    const auto status = clis[i]->Wait(90s);
    EXPECT_EQ(status, 0) << clis[i]->Output();
  }
  const auto rows = Rows(reg);
  std::set<std::string> codes, uids;
  for (const auto& row : rows) {
    if (row.Verify != TCheckOutcome::Verified)
      continue;
    codes.insert(row.CodeDec);
    uids.insert(row.CardUid);
  }
  EXPECT_EQ(codes.size(), 100u);
  EXPECT_EQ(uids.size(), 100u);
  ExpectNoGapsButSpoiled(rows, Spoiled(reg));
}

// The register stops after two cards and returns: no card is written without its row, the run
// reports the register away (status 5) and goes on once it is back.
TEST_F(TBatchPgTest, RegisterAwayMidBatchThenBack) {
  const char* script = std::getenv("KIREN_TEST_PG_CLUSTER");
  if (script == nullptr || *script == '\0')
    GTEST_SKIP() << "KIREN_TEST_PG_CLUSTER is not set: no script to start a PostgreSQL test "
                    "server (run under 'scripts/pg-test-cluster run ...' or scripts/test)";
  // A folder of its own under /tmp: the server's user cannot enter this test's private folder.
  char dirName[] = "/tmp/kiren-pgb.XXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  const std::string dir = dirName;
  auto cluster = [&](const std::string& ACommand) {
    return std::system((std::string(script) + " " + ACommand + " " + dir + " >/dev/null").c_str());
  };
  ASSERT_EQ(cluster("start"), 0);
  // The server goes whichever way the test ends.
  struct TRemoval {
    std::function<void()> Run;
    ~TRemoval() { Run(); }
  } removal{[&] { cluster("remove"); }};
  const std::string reg = "host=" + dir + " port=5432 dbname=kiren_test user=postgres";
  // Made by its administrator; the station logs in with the station role only.
  ASSERT_TRUE(OpenPgJournal({.Connection = reg}).ok());
  ASSERT_EQ(ExecIn(reg, "CREATE ROLE kiren_batch_station LOGIN IN ROLE kiren_station"), "");
  const std::string station =
      "host=" + dir + " port=5432 dbname=kiren_test user=kiren_batch_station";

  auto sim = Sim();
  auto cli = Station(sim->PortName(), station, 6, 0);
  ASSERT_TRUE(WaitReady(0)) << ReadFileText(ErrPath(0));
  PresentCards(*sim, *cli, ErrPath(0), 60000001, 2, 0, true);
  ASSERT_EQ(cluster("stop"), 0);
  // A card placed while the register is away is not written: the run says why.
  ASSERT_FALSE(sim->Command("put 60000003").empty());
  ASSERT_TRUE(cli->WaitFor("недоступен", 60s)) << cli->Output();
  ASSERT_FALSE(sim->Command("remove").empty());
  ASSERT_TRUE(WaitFileHolds(ErrPath(0), "Карта снята", 3, 60s));
  ASSERT_EQ(cluster("start"), 0);
  // Back: the next four cards are written.
  PresentCards(*sim, *cli, ErrPath(0), 60000004, 4, 3);
  const auto status = cli->Wait(120s);
  const auto rows = Rows(reg);
  EXPECT_EQ(status, 5) << cli->Output();
  const std::string& out = cli->Output();
  EXPECT_NE(out.find("\"written\":6"), std::string::npos) << out;
  EXPECT_NE(out.find("недоступен"), std::string::npos) << out;

  // Every card the run wrote (a trailer went to it) has its row.
  std::set<std::string> journaled;
  for (const auto& row : rows)
    journaled.insert(row.CardUid);
  for (auto pos = out.find("\"trailer\":\"**"); pos != std::string::npos;
       pos = out.find("\"trailer\":\"**", pos + 1)) {
    const auto uidAt = out.rfind("\"uid\":\"", pos) + 7;
    const std::string uid = out.substr(uidAt, out.find('"', uidAt) - uidAt);
    EXPECT_TRUE(journaled.count(uid) != 0) << uid << " written without its row";
  }
}

}  // namespace
}  // namespace kiren::test
