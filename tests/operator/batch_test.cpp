// Batch runs through the device worker against kiren-sim over a real pseudo-terminal, with a
// journal file. Cards are put into the field and taken away on the run's own events (its
// verdicts, the empty field seen by a poll), so no card has to be written within a time.
#include "operator/batch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "journal/sqlite_journal.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "worker/event_loop.h"
#include "worker/th.h"

namespace kiren::op {
namespace {

using namespace std::chrono_literals;

class TCardForward : public IDeviceView {
 public:
  std::function<void(const TCardInfo&)> OnCard;
  bool Connected = false;
  bool FieldEmpty = true;  // as the last poll saw it
  void ShowDevInfo(const TDevInfo&, int AError) override { Connected = AError == kResOk; }
  void ShowConfigInfo(const TConfig&) override {}
  void ShowCardInfo(const TCardInfo& ACard) override {
    FieldEmpty = !ACard.status.CardPresent();
    if (OnCard)
      OnCard(ACard);
  }
};

class TBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSim = std::make_unique<test::TSimProcess>(
        std::vector<std::string>{}, FTmp.Path(),
        std::vector<std::string>{"KIREN_LOG_DIR=" + FTmp.Path() + "/logs"});
    auto journal = OpenSqliteJournal(JournalPath());
    ASSERT_TRUE(journal.ok()) << journal.error().Message;
    TJournalOpening opening;
    opening.Journal = std::move(journal).value();
    opening.Location = JournalPath();
    FService = std::make_unique<TIssuingService>(std::move(opening), TStationInfo{"st", "op"},
                                                 TIssuingQuestions{});
    FTh = TTh::Create(
        FSim->PortName(), false, [this](TTh*) { FTh = nullptr; }, FView, FLoop);
    ASSERT_TRUE(FLoop.RunUntil([this] { return FView.Connected; }, 10s));
    FRun = std::make_unique<TBatchRun>(
        *FService,
        [this](std::unique_ptr<TThAction>& A) { return FTh != nullptr && FTh->TryExec(A); },
        [this](const TBatchCardEvent& E) { FEvents.push_back(E); });
    FView.OnCard = [this](const TCardInfo& C) { FRun->OnCard(C); };
  }

  void TearDown() override {
    FView.OnCard = nullptr;
    if (FTh != nullptr)
      FTh->Terminate();
    FLoop.RunUntil([this] { return FTh == nullptr; }, 10s);
  }

  std::string JournalPath() const { return FTmp.Path() + "/journal.sqlite3"; }

  // Arms a run of ACount cards (0: until stopped; block 4, five-byte codes, the reader's read
  // key) in ASeries from AFirst.
  void Arm(std::int64_t ACount, const std::string& ASeries = "s", std::uint64_t AFirst = 100) {
    TCardCodeInput input;
    input.BlockNo = "4";
    input.Size = "5";
    input.Code = {std::to_string(AFirst), false};
    TBatchOptions options{CardCodeParams(input), ASeries, AFirst, ACount};
    std::string error;
    ASSERT_TRUE(FRun->Start(options, error)) << error;
    FTh->SetPollPeriod(kBatchPollPeriod);
  }

  void Sim(const std::string& ALine) { ASSERT_FALSE(FSim->Command(ALine).empty()) << ALine; }
  // Puts a new card into the field and waits for the run's event about it.
  void Place(const std::string& AUid) {
    const std::size_t before = FEvents.size();
    Sim("put " + AUid);
    ASSERT_TRUE(FLoop.RunUntil([&] { return FEvents.size() > before && !FRun->Busy(); }, 30s))
        << AUid << "\n"
        << Story();
  }
  // Takes the card away and waits until a poll saw the empty field (the reader reports the
  // next card only through it).
  void Take() {
    Sim("remove");
    FView.FieldEmpty = false;
    ASSERT_TRUE(FLoop.RunUntil([&] { return FView.FieldEmpty; }, 30s));
  }

  // The run's events, for failure messages.
  std::string Story() const {
    std::string text = BatchProgressText(FRun->Progress());
    for (const auto& event : FEvents)
      text += "\n" + event.Uid + " " + event.CodeHex + ": " + event.Text;
    return text;
  }

  std::vector<TJournalRecord> Rows() const {
    auto rows = FService->Journal()->Query({});
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? rows.value() : std::vector<TJournalRecord>{};
  }

  test::TTempDir FTmp{"kiren-batch-test"};
  std::unique_ptr<test::TSimProcess> FSim;
  TEventLoop FLoop;
  TCardForward FView;
  TTh* FTh = nullptr;
  std::unique_ptr<TIssuingService> FService;
  std::unique_ptr<TBatchRun> FRun;
  std::vector<TBatchCardEvent> FEvents;
};

// N new cards: N verified cards with N consecutive codes, N journal rows, the series N on.
TEST_F(TBatchTest, WritesEachNewCardWithTheNextCode) {
  Arm(5);
  for (int i = 1; i <= 5; ++i) {
    Place("1000000" + std::to_string(i));
    Take();
  }
  EXPECT_TRUE(FRun->Done()) << Story();
  EXPECT_FALSE(FRun->Armed());
  EXPECT_EQ(FRun->Progress().Written, 5);
  EXPECT_EQ(FRun->Progress().Failed, 0);
  EXPECT_EQ(FRun->Progress().Outcome, TRunOutcome::Ok);
  std::set<std::string> codes, uids;
  for (const auto& row : Rows()) {
    EXPECT_EQ(row.Verify, TCheckOutcome::Verified) << row.CardUid;
    codes.insert(row.CodeDec);
    uids.insert(row.CardUid);
  }
  EXPECT_EQ(codes, (std::set<std::string>{"100", "101", "102", "103", "104"}));
  EXPECT_EQ(uids.size(), 5u);
  EXPECT_EQ(FService->Journal()->AllocateCode("s").value(), 105u);
}

// A card the journal knows with a code is shown and skipped, never written again; a card taken
// away after its first block write fails, says that it left the field with its spoiled code,
// is listed at the end, and its code is not handed out again.
TEST_F(TBatchTest, SkipsKnownCardsAndSpoilsTheCodeOfAPulledCard) {
  TJournalRecord known;
  known.CardUid = "10000001";
  known.CodeHex = "0000000999";
  known.Verify = TCheckOutcome::Verified;
  ASSERT_TRUE(FService->Journal()->Append(known).ok());
  Arm(2);
  Place("10000001");
  Take();
  Sim("pull 1");
  Place("10000002");
  Take();
  Place("10000003");
  Take();
  Place("10000004");
  EXPECT_TRUE(FRun->Done()) << Story();
  const TBatchProgress& state = FRun->Progress();
  EXPECT_EQ(state.Written, 2);
  EXPECT_EQ(state.Skipped, 1);
  EXPECT_EQ(state.Failed, 1);
  ASSERT_EQ(FEvents.size(), 4u);
  EXPECT_EQ(FEvents[0].Result, TBatchCardResult::Skipped);
  EXPECT_EQ(FEvents[0].CodeHex, "999");  // as the journal keeps it
  EXPECT_EQ(FEvents[1].Result, TBatchCardResult::Failed);
  EXPECT_EQ(FEvents[1].Uid, "10000002");
  EXPECT_TRUE(FEvents[1].Spoiled);
  EXPECT_TRUE(FEvents[1].CardLeft);
  EXPECT_EQ(FEvents[1].Text.rfind(
                "Карта убрана из поля во время записи, код 100 (0x0000000064) испорчен\n", 0),
            0u)
      << FEvents[1].Text;
  EXPECT_EQ(FService->Journal()->SpoiledCodes("s").value(), std::vector<std::uint64_t>{100});
  EXPECT_EQ(FEvents[2].CodeHex, "0000000065");  // 101: the spoiled 100 is not offered again
  EXPECT_EQ(FEvents[3].CodeHex, "0000000066");
  EXPECT_EQ(BatchProgressText(state), "Записано 2 из 2, пропущено 1, не записано 1");
  ASSERT_EQ(state.Failures.size(), 1u);
  EXPECT_EQ(BatchFailureText(state.Failures[0]),
            "UID 10000002, код 100 (0x0000000064), испорчен: Карта убрана из поля во время записи");
  EXPECT_EQ(state.Outcome, TRunOutcome::Failed);
  // No row for the known card; one for the pulled card's attempt.
  std::size_t knownRows = 0;
  for (const auto& row : Rows())
    knownRows += row.CardUid == "10000001" ? 1 : 0;
  EXPECT_EQ(knownRows, 1u);
  EXPECT_EQ(Rows().size(), 4u);
}

// A run's outcome is the worst of its cards' by a fixed rank (check failed over register away
// over a failed card), whatever order they came in: every pair of the three, both ways round.
TEST_F(TBatchTest, OutcomeIsTheWorstWhateverTheOrder) {
  enum TStep { Pulled, CheckFails, RegisterAway };
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open(JournalPath().c_str(), &locker), SQLITE_OK);
  int card = 0;
  auto step = [&](TStep AStep) {
    const std::string uid = "300000" + std::to_string(10 + ++card);
    switch (AStep) {
      case Pulled:
        Sim("pull 1");
        Place(uid);
        break;
      case CheckFails:  // the reader reads another block than the one written
        Sim("fault emission-block 8");
        Place(uid);
        Sim("fault off");
        break;
      case RegisterAway:  // another program holds the journal's write lock
        ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        Place(uid);
        break;
    }
    Take();
    if (AStep == RegisterAway) {
      ASSERT_EQ(sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  };
  const struct {
    TStep First, Second;
    TRunOutcome Outcome;
  } cases[] = {
      {Pulled, RegisterAway, TRunOutcome::NotJournaled},
      {RegisterAway, Pulled, TRunOutcome::NotJournaled},
      {Pulled, CheckFails, TRunOutcome::CheckFailed},
      {CheckFails, Pulled, TRunOutcome::CheckFailed},
      {RegisterAway, CheckFails, TRunOutcome::CheckFailed},
      {CheckFails, RegisterAway, TRunOutcome::CheckFailed},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    FEvents.clear();
    Arm(0, "o" + std::to_string(n), 1000 + 10 * n);
    ++n;
    step(c.First);
    step(c.Second);
    EXPECT_EQ(FRun->Progress().Outcome, c.Outcome) << Story();
    EXPECT_EQ(FEvents.size(), 2u) << Story();
    FRun->Stop();
  }
  sqlite3_close(locker);
}

// The rank itself, and the outcome of single verdicts: a red verdict is never Ok; a check that
// failed outranks a missing row.
TEST(BatchOutcome, RankAndVerdicts) {
  const TRunOutcome order[] = {TRunOutcome::Ok, TRunOutcome::Failed, TRunOutcome::NotJournaled,
                               TRunOutcome::CheckFailed, TRunOutcome::LinkLost};
  for (std::size_t i = 0; i < std::size(order); ++i)
    for (std::size_t j = 0; j < std::size(order); ++j) {
      EXPECT_EQ(Worse(order[i], order[j]), order[std::max(i, j)]) << i << " " << j;
      EXPECT_EQ(Worse(order[i], order[j]), Worse(order[j], order[i]));
    }
  const struct {
    bool Ok, Done, CheckFailed;
    TJournaling Journaling;
    TRunOutcome Outcome;
  } verdicts[] = {
      {true, true, false, TJournaling::Journaled, TRunOutcome::Ok},
      {true, true, false, TJournaling::Off, TRunOutcome::Ok},
      {false, false, false, TJournaling::Journaled, TRunOutcome::Failed},
      {false, false, false, TJournaling::Failed, TRunOutcome::NotJournaled},
      {false, true, true, TJournaling::Journaled, TRunOutcome::CheckFailed},
      {false, true, true, TJournaling::Failed, TRunOutcome::CheckFailed},
      {false, true, false, TJournaling::Failed, TRunOutcome::NotJournaled},
      {false, true, false, TJournaling::Journaled, TRunOutcome::Failed},
  };
  for (const auto& v : verdicts) {
    TVerdict verdict;
    verdict.Ok = v.Ok;
    verdict.Done = v.Done;
    verdict.CheckFailed = v.CheckFailed;
    verdict.Journaling = v.Journaling;
    EXPECT_EQ(VerdictOutcome(verdict), v.Outcome)
        << v.Ok << v.Done << v.CheckFailed << static_cast<int>(v.Journaling);
  }
}

// A new series starts at the operator's code: its bytes, the first the highest, whatever its
// size (a 10-byte code carries its value in the last eight).
TEST(BatchRun, SeriesStartsAtTheCodesNumber) {
  EXPECT_EQ(CodeNumber({0x00, 0x00, 0x00, 0x01, 0x00}), 256u);
  EXPECT_EQ(CodeNumber({0x12, 0x34, 0x56, 0x78}), 0x12345678u);
  Bytes ten(2, 0x00);
  ten.insert(ten.end(), 8, 0xFF);
  EXPECT_EQ(CodeNumber(ten), UINT64_MAX);
}

// Without a journal no code can be allocated: the run is not armed and says why.
TEST(BatchRun, RefusesToArmWithoutAJournal) {
  TJournalOpening none;
  none.Error = "Журнал выдачи повреждён.";
  TIssuingService service(std::move(none), {"st", "op"}, {});
  TBatchRun run(service, [](std::unique_ptr<TThAction>&) { return true; });
  std::string error;
  EXPECT_FALSE(run.Start({{}, "s", 1, 3}, error));
  EXPECT_FALSE(run.Armed());
  EXPECT_NE(error.find("Журнал выдачи повреждён."), std::string::npos) << error;
}

}  // namespace
}  // namespace kiren::op
