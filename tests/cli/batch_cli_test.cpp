// kiren-cli's batch runs and its connection against kiren-sim over a pseudo-terminal, with a
// journal file: the exit status of a run whatever order its failures came in, the closing list
// of the cards that were not made, and a start right after a run that was killed mid-exchange.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

class TBatchCliTest : public TCliFixture {
 protected:
  TBatchCliTest() : TCliFixture("kiren-cli-batch") {}
  void SetUp() override {
    FEnv = PrivateEnv();
    FPort = StartSimProcess();
  }
  void Sim(const std::string& ALine) { ASSERT_FALSE(FSim->Command(ALine).empty()) << ALine; }
  // A batch of one card from AFirst in ASeries; cards that fail do not count.
  std::unique_ptr<TProcess> Batch(const std::string& ASeries, const std::string& AFirst,
                                  bool AJson) {
    std::vector<std::string> args = {
        FPort,      "write-code", "--block",   "4",
        "--size",   "5",          "--code",    AFirst,
        "--count",  "1",          "--wait",    "60",
        "--series", ASeries,      "--journal", FDir + "/journal.sqlite3"};
    if (AJson)
      args.insert(args.begin(), "--json");
    return Cli(args);
  }

  std::string FPort;
};

// A card taken away mid-write (1) and a card whose check fails (4), either way round: the status
// is 4, the card that left says so with its spoiled code, and the run ends with both listed (the
// JSON summary and the text lines).
TEST_F(TBatchCliTest, ExitStatusIsTheWorstWhateverTheOrder) {
  int taken = 0;
  auto pulled = [&](TProcess& ACli, const std::string& AUid, const std::string& AMarker) {
    Sim("pull 1");
    PresentCard(ACli, AUid, AMarker, ++taken);
  };
  auto checkFails = [&](TProcess& ACli, const std::string& AUid, const std::string& AMarker) {
    Sim("fault emission-block 8");  // the reader reads another block than the one written
    PresentCard(ACli, AUid, AMarker, ++taken);
    Sim("fault off");
  };

  auto json = Batch("a", "100", true);
  pulled(*json, "11000001", "\"uid\":\"11000001\"");
  checkFails(*json, "11000002", "\"uid\":\"11000002\"");
  PresentCard(*json, "11000003", "\"uid\":\"11000003\"", 0, true);
  EXPECT_EQ(json->Wait(60s), 4) << json->Output();
  const std::string& out = json->Output();
  EXPECT_NE(out.find("{\"ok\":false,\"code\":7,\"text\":\"Карта убрана из поля во время записи, "
                     "код 100 (0x0000000064) испорчен\\nКарта UID 11000001 ушла из поля после "
                     "записи блока 4: новые ключи не записаны"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"spoiled\":true,\"card_left\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"failed\":2,\"series\":\"a\",\"next_code\":103,\"failed_cards\":["
                     "{\"uid\":\"11000001\",\"card_code\":\"0000000064\",\"spoiled\":true,"
                     "\"text\":\"Карта убрана из поля во время записи\"},"
                     "{\"uid\":\"11000002\",\"card_code\":\"0000000065\","
                     "\"spoiled\":true,\"text\":\"Код записан, но"),
            std::string::npos)
      << out;

  auto text = Batch("b", "200", false);
  checkFails(*text, "12000001", "(UID 12000001)");
  pulled(*text, "12000002", "(UID 12000002)");
  PresentCard(*text, "12000003", "(UID 12000003)", 0, true);
  EXPECT_EQ(text->Wait(60s), 4) << text->Output();
  const std::string& lines = text->Output();
  EXPECT_NE(lines.find("Карта 2 из 1 (UID 12000002), код 00000000C9: Карта убрана из поля во "
                       "время записи, код 201 (0x00000000C9) испорчен\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Итого: Записано 1 из 1, не записано 2, серия b, следующий код 203\n"
                       "Не записаны:\n"
                       "  UID 12000001, код 200 (0x00000000C8), испорчен: Код записан, но"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("\n  UID 12000002, код 201 (0x00000000C9), испорчен: Карта убрана из поля "
                       "во время записи\n"),
            std::string::npos)
      << lines;
}

// A run killed while the reader still owes it an answer: a run started at once gets that late
// answer after its purge, instead of the one to its version request; it drains the line, asks
// again and works.
TEST_F(TBatchCliTest, StartedRightAfterAKilledRunItConnects) {
  // The killed run's mode query (sent while it connects) is answered 1.5 s late.
  Sim("fault cmd 52");
  Sim("fault count 1");
  Sim("fault delay 1500");
  auto killed = Cli({FPort, "info"});
  // The reader has taken the request once the fault's count is spent.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (FSim->Command("fault").find(" count=0 ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(FSim->Command("fault").find(" count=0 "), std::string::npos);
  killed->Signal(SIGKILL);
  ASSERT_TRUE(killed->Wait(10s));

  int status = -1;
  const std::string out = RunCli({FPort, "info"}, status);
  EXPECT_EQ(status, 0) << out << ReadText(FDir + "/cli.err");
  EXPECT_NE(out.find("Версия: "), std::string::npos) << out;
}

}  // namespace
}  // namespace kiren::test
