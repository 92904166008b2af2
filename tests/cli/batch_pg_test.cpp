// Batch runs of kiren-cli on a shared PostgreSQL register: several stations on one series (the
// register going away in the middle of a run: batch_pg_outage_test). Each station is a kiren-cli
// process with a kiren-sim of its own. Cards change on the runs' events (their lines, the empty
// field seen), or come from a feed long enough that no card has to be written within its dwell.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch_pg_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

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

}  // namespace
}  // namespace kiren::test
