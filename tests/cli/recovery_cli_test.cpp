// kiren-cli killed in the middle of a card-code write (a batch's, a single one): the next start
// journals the write with an unknown result and says so once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "../journal/pg_fixture.h"
#include "cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

class TRecoveryCliTest : public TCliFixture {
 protected:
  TRecoveryCliTest() : TCliFixture("kiren-cli-recovery") {}
  void SetUp() override { FEnv = PrivateEnv(); }

  // Block 4 of the card in the field, as the simulator's console dumps it.
  std::string Block4() {
    const std::string first = FSim->Command("dump 1");
    for (int i = 0; i < 4; ++i)  // blocks 5..7 and the access line
      FSim->Process().ReadLine(5s);
    return first;
  }

  // Waits until the card in the field holds ABytes at the start of block 4.
  bool WaitForBlock4(const std::string& ABytes) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Block4().find("blk   4: " + ABytes) == 0)
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A run of kiren-cli and how its killed write reads at the next start.
  struct TRun {
    std::vector<std::string> Args;  // after the port
    std::string Block4;             // the code's bytes on the card
    std::string Code;               // decimal
    std::string Said;               // the line of the next start
    std::string Series;             // of the row
  };
  static TRun Batch() {
    return {{"write-code", "--block", "4", "--size", "5", "--code", "100", "--count", "3", "--wait",
             "60"},
            "00 00 00 00 64",
            "100",
            "Запись кода 100 серии «main» (карта UID 77000001) прервана остановкой программы: "
            "результат неизвестен",
            "main"};
  }
  static TRun Single() {
    return {{"write-code", "--block", "4", "--size", "5", "--code", "300", "--wait", "60"},
            "00 00 00 01 2C",
            "300",
            "Запись кода 300 (карта UID 77000001) прервана остановкой программы: результат "
            "неизвестен",
            ""};
  }

  // Starts ARun; its first card's code block write reaches the card and is never answered,
  // and kiren-cli is killed there.
  void KillInTheMiddleOfAWrite(const TRun& ARun, const std::vector<std::string>& AJournalArgs) {
    FPort = StartSimProcess();
    ASSERT_EQ(FSim->Command("fault cmd A3").rfind("ok", 0), 0u);
    ASSERT_EQ(FSim->Command("fault delay 600000").rfind("ok", 0), 0u);
    std::vector<std::string> args = {"--json", FPort};
    args.insert(args.end(), ARun.Args.begin(), ARun.Args.end());
    args.insert(args.end(), AJournalArgs.begin(), AJournalArgs.end());
    auto cli = Cli(args);
    ASSERT_EQ(FSim->Command("put 77000001").rfind("ok", 0), 0u);
    // The code is on the card: the write went out, its answer is held back.
    ASSERT_TRUE(WaitForBlock4(ARun.Block4)) << cli->Output();
    cli->Signal(SIGKILL);
    ASSERT_TRUE(cli->Wait(10s));
    ASSERT_EQ(cli->Output().find("\"uid\":\"77000001\""), std::string::npos)
        << "the write ended before the kill: " << cli->Output();
  }

  // kiren-cli journal --json: its rows of the run's code, and what it said on stderr.
  struct TStart {
    int Status = -1;
    std::vector<std::string> Rows;
    std::string Stderr;
  };
  TStart StartAgain(const TRun& ARun, const std::vector<std::string>& AJournalArgs) {
    const std::string before = ReadText(FDir + "/cli.err");
    std::vector<std::string> args = {"--json", "journal"};
    args.insert(args.end(), AJournalArgs.begin(), AJournalArgs.end());
    TStart start;
    const std::string out = RunCli(args, start.Status);
    start.Stderr = ReadText(FDir + "/cli.err").substr(before.size());
    std::size_t pos = 0;
    for (auto eol = out.find('\n'); eol != std::string::npos; eol = out.find('\n', pos = eol + 1))
      if (const std::string line = out.substr(pos, eol - pos);
          line.find("\"code_dec\":\"" + ARun.Code + "\"") != std::string::npos)
        start.Rows.push_back(line);
    return start;
  }

  void ExpectRecoveredOnce(const TRun& ARun, const std::vector<std::string>& AJournalArgs) {
    const TStart first = StartAgain(ARun, AJournalArgs);
    EXPECT_EQ(first.Status, 0) << first.Stderr;
    EXPECT_NE(first.Stderr.find(ARun.Said), std::string::npos) << first.Stderr;
    EXPECT_EQ(std::count(first.Stderr.begin(), first.Stderr.end(), '\n'), 1) << first.Stderr;
    ASSERT_EQ(first.Rows.size(), 1u);
    for (const char* field :
         {"\"card_uid\":\"77000001\"", "\"operation\":\"card_code_write\"",
          "\"result_text\":\"Программа остановлена во время записи: результат операции "
          "неизвестен\"",
          "\"verify\":\"not_checked\""})
      EXPECT_NE(first.Rows[0].find(field), std::string::npos) << field << "\n" << first.Rows[0];
    EXPECT_NE(first.Rows[0].find("\"series\":\"" + ARun.Series + "\""), std::string::npos)
        << first.Rows[0];

    const TStart second = StartAgain(ARun, AJournalArgs);
    EXPECT_EQ(second.Status, 0) << second.Stderr;
    EXPECT_EQ(second.Stderr.find("прервана"), std::string::npos) << second.Stderr;
    EXPECT_EQ(second.Rows, first.Rows);
  }

  // ARun killed in the middle of its write, then the next start's account of it.
  void KillAndRecover(const TRun& ARun, const std::vector<std::string>& AJournalArgs) {
    KillInTheMiddleOfAWrite(ARun, AJournalArgs);
    if (HasFatalFailure())
      return;
    ExpectRecoveredOnce(ARun, AJournalArgs);
  }

  std::string FPort;
};

TEST_F(TRecoveryCliTest, KilledBatchWriteIsJournaledAsUnknownOnceAtTheNextStart) {
  const std::vector<std::string> journal = {"--journal", FDir + "/journal.sqlite3"};
  KillAndRecover(Batch(), journal);
}

TEST_F(TRecoveryCliTest, KilledSingleWriteIsJournaledAsUnknownOnceAtTheNextStart) {
  const std::vector<std::string> journal = {"--journal", FDir + "/journal.sqlite3"};
  KillAndRecover(Single(), journal);
}

// The same on a shared register: the writes are this station's, so this station journals them.
TEST_F(TRecoveryCliTest, KilledBatchWriteOnTheRegisterIsJournaledOnce) {
  KIREN_REQUIRE_PG();
  TPgStationLogin station;  // a station's login holds the station role only
  TPgTestDatabase db;
  CreateRegister(db);
  const std::vector<std::string> journal = {"--register", db.Connection(station.Name())};
  for (const TRun& run : {Batch(), Single()}) {
    SCOPED_TRACE(run.Code);
    FSim.reset();
    ASSERT_NO_FATAL_FAILURE(KillAndRecover(run, journal));
  }
}

}  // namespace
}  // namespace kiren::test
