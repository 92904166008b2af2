// Keys in kiren-cli's debug log: every key-carrying command against kiren-sim leaves none of
// its keys there by default; --log-keys or [Log] MaskKeys=0 of the settings file writes them in
// clear, and the log and stderr say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/codepage.h"
#include "cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

const std::string kClearNote = "Внимание: ключи в этом журнале обмена записаны открыто";
const std::string kClearWarning = "ключи записываются в журнал обмена открыто";

class TLogKeysCli : public TCliFixture {
 protected:
  TLogKeysCli() : TCliFixture("kiren-cli-log-keys") {}
  void SetUp() override { FEnv = PrivateEnv(); }

  // Runs kiren-cli with AArgs and AExtra; the exit status is not the point here.
  void Run(std::vector<std::string> AArgs, const std::vector<std::string>& AExtra) {
    AArgs.insert(AArgs.end(), AExtra.begin(), AExtra.end());
    int status = -1;
    const std::string out = RunCli(AArgs, status);
    ASSERT_NE(status, -1) << out;
    ASSERT_NE(status, 2) << out << ReadText(FDir + "/cli.err");
  }
  void PutCard(const std::string& AUid) { ASSERT_FALSE(FSim->Command("put " + AUid).empty()); }

  // The debug logs of the runs so far, each file's text (they are Windows-1251).
  std::vector<std::string> Logs() const {
    std::vector<std::string> texts;
    for (const auto& file : std::filesystem::directory_iterator(FDir + "/logs")) {
      const std::string raw = ReadText(file.path().string());
      texts.push_back(DecodeText(Bytes(raw.begin(), raw.end())));
    }
    return texts;
  }
  std::string Stderr() const { return ReadText(FDir + "/cli.err"); }
};

// The keys of the commands below, as hex bytes the way the log would show them.
struct TKeyText {
  const char* What;
  const char* Option;
  const char* Hex;
};
const TKeyText kKeys[] = {
    {"read key of the emission parameters (51)", "5A5B5C5D5E5F", "5A 5B 5C 5D 5E 5F"},
    {"factory key (A7)", "3C4D5E6F7A8B", "3C 4D 5E 6F 7A 8B"},
    {"first key A (A3 trailer)", "1A2B3C4D5E6F", "1A 2B 3C 4D 5E 6F"},
    {"first key B (A3 trailer, then A1 as old key B)", "6B7C8D9EAFB0", "6B 7C 8D 9E AF B0"},
    {"second key A", "2A3B4C5D6E7F", "2A 3B 4C 5D 6E 7F"},
    {"second key B", "7C8D9EA0B1C2", "7C 8D 9E A0 B1 C2"},
};

TEST_F(TLogKeysCli, KeysStayOutOfTheDebugLogUnlessAskedFor) {
  const std::string settings = FDir + "/settings.ini";
  std::ofstream(settings) << "[Log]\nMaskKeys=0\n";
  const std::string journal = FDir + "/journal.sqlite3";
  // Key B of a transport trailer read back (FF..FF, escaped), after its access bytes.
  const std::string transportKeyB = "07 80 69 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00";
  const std::regex maskedTrailerWrite(
      "A3 07 (AA|BB) \\*\\* \\*\\* \\*\\* \\*\\* \\*\\* \\*\\* 78 77 88 00 \\*\\* \\*\\* \\*\\* "
      "\\*\\* \\*\\* \\*\\* \\*\\* \\*\\*");
  const std::string maskedTrailerRead =
      "<< FE ** A2 00 01 ** ** ** ** ** ** FF 00 07 80 69 ** ** ** ** ** ** ** **";

  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "keys in clear" : "keys hidden");
    std::filesystem::remove_all(FDir + "/logs");
    const std::size_t stderrBefore = Stderr().size();
    const std::string port = StartSimProcess({"--card", "new1k"});
    // In clear through the settings file for write-params, --log-keys for the rest; hidden by
    // default, with the old --mask-keys still accepted.
    const std::vector<std::string> viaSettings =
        clear ? std::vector<std::string>{"--settings", settings} : std::vector<std::string>{};
    const std::vector<std::string> viaOption = {clear ? "--log-keys" : "--mask-keys"};

    Run({port, "write-params", "--block", "8", "--size", "4", "--key", kKeys[0].Option, "--journal",
         journal},
        viaSettings);
    Run({port, "issue", "--variant", "1", "--factory-key", kKeys[1].Option, "--journal", journal,
         "--wait", "5"},
        viaOption);
    PutCard("11223344");
    Run({port, "write-code", "--block", "4", "--code", "5", "--key-a", kKeys[2].Option, "--key-b",
         kKeys[3].Option, "--journal", journal},
        viaOption);
    Run({port, "write-code", "--block", "4", "--code", "6", "--key-a", kKeys[4].Option, "--key-b",
         kKeys[5].Option, "--old-key-b", kKeys[3].Option, "--journal", journal},
        viaOption);
    Run({port, "read-block", "--block", "11"}, viaOption);
    FSim.reset();

    std::string all;
    for (const std::string& text : Logs()) {
      all += text;
      EXPECT_EQ(text.rfind(kClearNote, 0) == 0, clear) << text.substr(0, 200);
    }
    for (const auto& key : kKeys)
      EXPECT_EQ(all.find(key.Hex) != std::string::npos, clear) << key.What << "\n" << all;
    EXPECT_EQ(all.find(transportKeyB) != std::string::npos, clear) << all;
    EXPECT_EQ(std::regex_search(all, maskedTrailerWrite), !clear) << all;
    EXPECT_EQ(all.find(maskedTrailerRead) != std::string::npos, !clear) << all;
    const std::string err = Stderr().substr(stderrBefore);
    EXPECT_EQ(err.find(kClearWarning) != std::string::npos, clear) << err;
    if (clear) {
      EXPECT_NE(err.find("[Log] MaskKeys=0 в settings.ini"), std::string::npos) << err;
      EXPECT_NE(err.find("задан --log-keys"), std::string::npos) << err;
    }
  }
}

// A [Log] value that cannot be read is named on stderr; keys stay hidden.
TEST_F(TLogKeysCli, UnreadableLogSettingsAreNamed) {
  const std::string settings = FDir + "/settings.ini";
  std::ofstream(settings) << "[Log]\nMaskKeys=maybe\n";
  const std::string port = StartSimProcess({"--card", "new1k"});
  int status = -1;
  const std::string out =
      RunCli({port, "write-params", "--block", "8", "--size", "4", "--key", kKeys[0].Option,
              "--journal", FDir + "/journal.sqlite3", "--settings", settings},
             status);
  EXPECT_EQ(status, 0) << out;
  const std::string err = Stderr();
  EXPECT_NE(err.find("kiren-cli: settings.ini, раздел [Log]: MaskKeys=maybe не распознано"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find(kClearWarning), std::string::npos) << err;
  std::string all;
  for (const std::string& text : Logs())
    all += text;
  EXPECT_EQ(all.find(kKeys[0].Hex), std::string::npos) << all;
  EXPECT_NE(all.find(">> FE ** 51 ** ** ** ** ** ** 08 00 04 00 ** **"), std::string::npos) << all;
}

}  // namespace
}  // namespace kiren::test
