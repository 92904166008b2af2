// Texts kiren-cli did not write itself (the reader's version, journal rows) reach a terminal
// without their control characters, and the journal's CSV for spreadsheets against the plain
// one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "journal/sqlite_journal.h"

namespace kiren::test {
namespace {

class TShownTextCliTest : public TCliFixture {
 protected:
  TShownTextCliTest() : TCliFixture("kiren-cli-text") {}
  void SetUp() override { FEnv = PrivateEnv(); }

  // No byte of a C0 control but line feeds, no DEL, no C1 control, no 0x9B byte at all.
  static void ExpectNoControls(const std::string& AOut) {
    for (std::size_t i = 0; i < AOut.size(); ++i) {
      const auto c = static_cast<unsigned char>(AOut[i]);
      EXPECT_TRUE(c >= 0x20 || c == '\n') << "byte " << int(c) << " at " << i << ": " << AOut;
      EXPECT_NE(c, 0x7F) << AOut;
      EXPECT_NE(c, 0x9B) << AOut;
      if (c == 0xC2 && i + 1 < AOut.size()) {
        EXPECT_GE(static_cast<unsigned char>(AOut[i + 1]), 0xA0) << AOut;
      }
    }
  }

  // What kiren-cli prints for AArgs: it succeeds, and the output holds no control character.
  std::string RunShown(const std::vector<std::string>& AArgs) {
    std::string command;
    for (const auto& arg : AArgs)
      command += " " + arg;
    SCOPED_TRACE("kiren-cli" + command);
    int status = -1;
    const std::string out = RunCli(AArgs, status);
    EXPECT_EQ(status, 0) << out;
    ExpectNoControls(out);
    return out;
  }

  // ARow as a row of the journal file FJournal.
  void AppendRow(const TJournalRecord& ARow) {
    auto journal = OpenSqliteJournal(FJournal);
    ASSERT_TRUE(journal.ok()) << journal.error().Message;
    ASSERT_TRUE(journal.value()->Append(ARow).ok());
  }

  const std::string FJournal = FDir + "/journal.sqlite3";
};

// A reader whose version text would clear the screen and set the title: shown escaped in text,
// with \u escapes in JSON; markup stays literal.
TEST_F(TShownTextCliTest, ReaderVersionWithControlSequences) {
  const std::string port =
      StartSimProcess({"--reader-version", "<b>x</b>\\x1B[2J\\x1B]0;owned\\x07 v5.3"});
  std::string out = RunShown({port, "info"});
  EXPECT_NE(out.find("Версия: <b>x</b>\\x1B[2J\\x1B]0;owned\\x07 v5.3\n"), std::string::npos)
      << out;

  out = RunShown({"--json", port, "info"});
  EXPECT_NE(out.find("\"version\":\"<b>x</b>\\u001b[2J\\u001b]0;owned\\u0007 v5.3\""),
            std::string::npos)
      << out;
}

// A journal row whose texts hold control sequences, a line break, a C1 control and a byte
// that is not UTF-8: one line a row in text, escaped; JSON stays valid JSON.
TEST_F(TShownTextCliTest, JournalRowWithControlSequences) {
  TJournalRecord row;
  row.CardUid = "04A1B2C3";
  row.CodeHex = "012C";
  row.Series = "s\x1b[2J";
  row.Layout =
      "\xc2\x9b"
      "31m";
  row.ResultText = "готово\nподдельная строка\x1b]0;owned\x07 \x9b";
  row.Verify = TCheckOutcome::Verified;
  ASSERT_NO_FATAL_FAILURE(AppendRow(row));
  std::string out = RunShown({"journal", "--journal", FJournal});
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("  серия s\\x1B[2J  \\x9B31m  готово\\x0Aподдельная строка\\x1B]0;owned\\x07 "
                     "\\x9B  "),
            std::string::npos)
      << out;

  out = RunShown({"journal", "--journal", FJournal, "--json"});
  EXPECT_NE(
      out.find("\"result_text\":\"готово\\nподдельная строка\\u001b]0;owned\\u0007 \xEF\xBF\xBD\""),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("\"layout\":\"\\u009b31m\""), std::string::npos) << out;
}

// --csv guards what spreadsheets would evaluate; --csv-plain gives the values as they are,
// quoted as RFC 4180 has it.
TEST_F(TShownTextCliTest, JournalCsvGuardedAndPlain) {
  TJournalRecord row;
  row.Login = "=HYPERLINK(\"http://x\")";
  row.Station = "-1+2";
  row.CardUid = "04A1B2C3";
  row.CodeHex = "ABCD";
  row.Series = "a;b";
  ASSERT_NO_FATAL_FAILURE(AppendRow(row));
  int status = -1;
  const std::string guarded = RunCli({"journal", "--journal", FJournal, "--csv"}, status);
  EXPECT_EQ(status, 0) << guarded;
  const std::string plain = RunCli({"journal", "--journal", FJournal, "--csv-plain"}, status);
  EXPECT_EQ(status, 0) << plain;
  EXPECT_EQ(guarded.substr(0, guarded.find("\r\n")), plain.substr(0, plain.find("\r\n")));
  EXPECT_NE(guarded.find(";'-1+2;\"'=HYPERLINK(\"\"http://x\"\")\";"), std::string::npos)
      << guarded;
  EXPECT_NE(guarded.find(";\"=\"\"04A1B2C3\"\"\";"), std::string::npos) << guarded;
  EXPECT_NE(guarded.find(";\"=\"\"ABCD\"\"\";\"=\"\"43981\"\"\";"), std::string::npos) << guarded;
  EXPECT_NE(plain.find(";-1+2;\"=HYPERLINK(\"\"http://x\"\")\";"), std::string::npos) << plain;
  EXPECT_NE(plain.find(";04A1B2C3;"), std::string::npos) << plain;
  EXPECT_NE(plain.find(";ABCD;43981;"), std::string::npos) << plain;
  EXPECT_NE(plain.find(";\"a;b\"\r\n"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\''), std::string::npos) << plain;

  RunCli({"journal", "--journal", FJournal, "--csv-plain", "--json"}, status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kiren::test
