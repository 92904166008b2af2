// A batch on the PostgreSQL register while the register goes away and comes back: Linux only,
// the test starts and stops a server of its own through its Unix socket folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "batch_pg_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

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
