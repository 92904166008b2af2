// A kiren-cli batch killed in the middle of a card-code write: the next start journals the
// code it had taken with an unknown result and says so once.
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
  void SetUp() override {
    FEnv = {"XDG_RUNTIME_DIR=" + FDir, "KIREN_LOG_DIR=" + FDir + "/logs", "LC_ALL=C.UTF-8",
            "XDG_DATA_HOME=" + FDir + "/data"};
  }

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

  // Starts a batch whose first card's code block write reaches the card and is never
  // answered, and kills kiren-cli there.
  void KillInTheMiddleOfAWrite(const std::vector<std::string>& AJournalArgs) {
    FPort = StartSimProcess();
    ASSERT_EQ(FSim->Command("fault cmd A3").rfind("ok", 0), 0u);
    ASSERT_EQ(FSim->Command("fault delay 600000").rfind("ok", 0), 0u);
    std::vector<std::string> args = {"--json", FPort,    "write-code", "--block", "4",
                                     "--size", "5",      "--code",     "100",     "--count",
                                     "3",      "--wait", "60"};
    args.insert(args.end(), AJournalArgs.begin(), AJournalArgs.end());
    auto cli = Cli(args);
    ASSERT_EQ(FSim->Command("put 77000001").rfind("ok", 0), 0u);
    // Code 100 (0x64) is on the card: the write went out, its answer is held back.
    ASSERT_TRUE(WaitForBlock4("00 00 00 00 64")) << cli->Output();
    cli->Signal(SIGKILL);
    ASSERT_TRUE(cli->Wait(10s));
    ASSERT_EQ(cli->Output().find("\"uid\":\"77000001\""), std::string::npos)
        << "the write ended before the kill: " << cli->Output();
  }

  // kiren-cli journal --json: its rows for code 100, and what it said on stderr.
  struct TStart {
    int Status = -1;
    std::vector<std::string> Rows;
    std::string Stderr;
  };
  TStart StartAgain(const std::vector<std::string>& AJournalArgs) {
    const std::string before = ReadText(FDir + "/cli.err");
    std::vector<std::string> args = {"--json", "journal"};
    args.insert(args.end(), AJournalArgs.begin(), AJournalArgs.end());
    TStart start;
    const std::string out = RunCli(args, start.Status);
    start.Stderr = ReadText(FDir + "/cli.err").substr(before.size());
    std::size_t pos = 0;
    for (auto eol = out.find('\n'); eol != std::string::npos; eol = out.find('\n', pos = eol + 1))
      if (const std::string line = out.substr(pos, eol - pos);
          line.find("\"code_dec\":\"100\"") != std::string::npos)
        start.Rows.push_back(line);
    return start;
  }

  void ExpectRecoveredOnce(const std::vector<std::string>& AJournalArgs) {
    const TStart first = StartAgain(AJournalArgs);
    EXPECT_EQ(first.Status, 0) << first.Stderr;
    EXPECT_NE(first.Stderr.find("Запись кода 100 серии «main» (карта UID 77000001) прервана "
                                "остановкой программы: результат неизвестен"),
              std::string::npos)
        << first.Stderr;
    EXPECT_EQ(std::count(first.Stderr.begin(), first.Stderr.end(), '\n'), 1) << first.Stderr;
    ASSERT_EQ(first.Rows.size(), 1u);
    for (const char* field :
         {"\"card_uid\":\"77000001\"", "\"operation\":\"card_code_write\"",
          "\"result_text\":\"Программа остановлена во время записи: результат операции "
          "неизвестен\"",
          "\"verify\":\"not_checked\"", "\"series\":\"main\""})
      EXPECT_NE(first.Rows[0].find(field), std::string::npos) << field << "\n" << first.Rows[0];

    const TStart second = StartAgain(AJournalArgs);
    EXPECT_EQ(second.Status, 0) << second.Stderr;
    EXPECT_EQ(second.Stderr.find("прервана"), std::string::npos) << second.Stderr;
    EXPECT_EQ(second.Rows, first.Rows);
  }

  std::string FPort;
};

TEST_F(TRecoveryCliTest, KilledBatchWriteIsJournaledAsUnknownOnceAtTheNextStart) {
  const std::vector<std::string> journal = {"--journal", FDir + "/journal.sqlite3"};
  KillInTheMiddleOfAWrite(journal);
  if (HasFatalFailure())
    return;
  ExpectRecoveredOnce(journal);
}

// The same on a shared register: the code is this station's, so this station journals it.
TEST_F(TRecoveryCliTest, KilledBatchWriteOnTheRegisterIsJournaledOnce) {
  KIREN_REQUIRE_PG();
  TPgTestDatabase db;
  const std::vector<std::string> journal = {"--register", db.Connection()};
  KillInTheMiddleOfAWrite(journal);
  if (HasFatalFailure())
    return;
  ExpectRecoveredOnce(journal);
}

}  // namespace
}  // namespace kiren::test
