#include <algorithm>
#include <set>
#include <thread>

#include "base/host_name.h"
#include "journal_fixture.h"

namespace kiren::test {
namespace {

class SqliteJournal : public JournalFixture {
 protected:
  // Opens the file an earlier version of the program left: ASql builds it, private as the
  // program keeps its files.
  std::unique_ptr<IJournal> OpenOldFile(const std::string& ASql) {
    RawSql(fPath, ASql);
    ::chmod(fPath.c_str(), 0600);
    return Open();
  }
};

// The file at APath carries the schema version this program writes.
void ExpectCurrentSchema(const std::string& APath) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(APath.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), SqliteJournalSchemaVersion());
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The journal table and its indexes as schema version 1 made them; version 2 kept them (frozen:
// never edit).
const std::string kJournalTableOfVersion1 =
    "CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL,"
    " time_utc TEXT NOT NULL, time_local TEXT NOT NULL, station TEXT NOT NULL, login TEXT NOT NULL,"
    " reader_port TEXT NOT NULL, firmware TEXT NOT NULL, card_uid TEXT NOT NULL,"
    " card_type TEXT NOT NULL, operation TEXT NOT NULL, block_no INTEGER, code_offset INTEGER,"
    " code_size INTEGER, code_hex TEXT NOT NULL, code_dec TEXT NOT NULL, layout TEXT NOT NULL,"
    " emitent INTEGER, emission INTEGER, result_code INTEGER NOT NULL, result_text TEXT NOT NULL,"
    " verify TEXT NOT NULL);"
    "CREATE INDEX journal_code ON journal(code_hex);"
    "CREATE INDEX journal_uid ON journal(card_uid);"
    "CREATE INDEX journal_time ON journal(time_ms);";

// What a journal file of schema version 1 looks like (frozen: never edit).
const std::string kVersion1 =
    kJournalTableOfVersion1 +
    "INSERT INTO journal VALUES (7, 1796983200000, '2026-12-11T10:00:00.000Z',"
    " '2026-12-11T13:00:00.000+03:00', 'desk-1', 'operator', '/dev/ttyACM0', '4.2', 'AA01',"
    " 'Mifare 1K', 'card_code_write', 4, 0, 5, '12C', '300', '', NULL, NULL, 0, 'ok',"
    " 'verified');"
    "PRAGMA user_version = 1;";

TEST_F(SqliteJournal, VersionOneFileIsMigratedWithItsRows) {
  auto journal = OpenOldFile(kVersion1);
  ASSERT_TRUE(journal);
  const auto rows = journal->Query({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].Id, 7);
  EXPECT_EQ(rows.value()[0].CodeDec, "300");
  EXPECT_EQ(rows.value()[0].Verify, TCheckOutcome::Verified);
  EXPECT_TRUE(journal->OpenSeries("site", 1));  // added by the migration
  EXPECT_EQ(journal->Append(CodeWrite("AA02", "12D", 1)).value(), 8);
  journal.reset();

  ExpectCurrentSchema(fPath);
}

// What a journal file of schema version 2 looks like (frozen: never edit): version 1 with the
// series and their spoiled codes, an issue's user data kept in code_hex.
const std::string kVersion2 =
    kJournalTableOfVersion1 +
    "CREATE TABLE series (name TEXT PRIMARY KEY, next_code INTEGER NOT NULL);"
    "CREATE TABLE spoiled_codes (series TEXT NOT NULL, code INTEGER NOT NULL,"
    " reason TEXT NOT NULL, time_utc TEXT NOT NULL, PRIMARY KEY (series, code));"
    "INSERT INTO journal VALUES (7, 1796983200000, '2026-12-11T10:00:00.000Z',"
    " '2026-12-11T13:00:00.000+03:00', 'desk-1', 'operator', '/dev/ttyACM0', '4.2', 'AA01',"
    " 'Mifare 1K', 'card_code_write', 4, 0, 5, 'A', '10', '', NULL, NULL, 0, 'ok', 'verified');"
    "INSERT INTO journal VALUES (8, 1796983260000, '2026-12-11T10:01:00.000Z',"
    " '2026-12-11T13:01:00.000+03:00', 'desk-1', 'operator', '/dev/ttyACM0', '4.2', 'AA02',"
    " 'Mifare 1K', 'issue', NULL, NULL, NULL, '1E5', '485', 'Формат 4', 12, 3, 0, 'ok',"
    " 'verified');"
    "INSERT INTO series VALUES ('main', 12);"
    "INSERT INTO spoiled_codes VALUES ('main', 11, 'снята', '2026-12-11T10:02:00.000Z');"
    "PRAGMA user_version = 2;";

TEST_F(SqliteJournal, VersionTwoFileIsMigratedAndIssueDataLeavesTheCodeColumn) {
  auto journal = OpenOldFile(kVersion2);
  ASSERT_TRUE(journal);
  const auto rows = journal->Query({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows.value().size(), 2u);
  const TJournalRecord& issue = rows.value()[0];
  EXPECT_EQ(issue.Id, 8);
  EXPECT_EQ(issue.Operation, TJournalOperation::Issue);
  EXPECT_EQ(issue.UserData, "1E5");
  EXPECT_EQ(issue.CodeHex, "");
  EXPECT_EQ(issue.CodeDec, "");
  EXPECT_EQ(issue.Emitent, 12u);
  const TJournalRecord& written = rows.value()[1];
  EXPECT_EQ(written.Id, 7);
  EXPECT_EQ(written.CodeHex, "A");
  EXPECT_EQ(written.CodeDec, "10");
  EXPECT_EQ(written.UserData, "");
  EXPECT_EQ(written.Series, "");
  // The issue no longer stands in the way of writing its user data as a card code.
  EXPECT_FALSE(journal->FindCodeOnOtherCard("1E5", "BB01").value());
  EXPECT_EQ(journal->FindCodeOnOtherCard("A", "BB01").value()->Id, 7);

  // The series goes on where it stopped, keeps its spoiled code, and records new codes.
  EXPECT_EQ(journal->SpoiledCodes("main").value(), std::vector<std::uint64_t>{11});
  EXPECT_EQ(journal->AllocateCode("main", {.CardUid = "AA03"}).value(), 12u);
  const std::optional<std::string> host = HostName();
  ASSERT_TRUE(host);
  const auto open = journal->OpenAllocations(*host);
  ASSERT_TRUE(open);
  ASSERT_EQ(open.value().size(), 1u);
  EXPECT_EQ(open.value()[0].Code, 12u);
  EXPECT_EQ(journal->Append(CodeWrite("AA04", "D", 1)).value(), 9);
  journal.reset();

  ExpectCurrentSchema(fPath);
}

TEST_F(SqliteJournal, NewerOrForeignFileIsRefusedUntouched) {
  const struct {
    const char* name;
    std::string sql;
    TJournalErrorKind kind;
    const char* words;
  } cases[] = {
      {"newer schema",
       kVersion1 + "PRAGMA user_version = " + std::to_string(SqliteJournalSchemaVersion() + 1) +
           ";",
       TJournalErrorKind::NewerSchema, "более новой версией"},
      {"another database", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');",
       TJournalErrorKind::Corrupt, "не является журналом"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(fPath);
    RawSql(fPath, c.sql);
    const std::string before = ReadFile(fPath);
    const auto journal = OpenSqliteJournal(fPath);
    ASSERT_FALSE(journal) << c.name;
    EXPECT_EQ(journal.error().Kind, c.kind) << c.name;
    EXPECT_NE(journal.error().Message.find(c.words), std::string::npos) << journal.error().Message;
    EXPECT_EQ(ReadFile(fPath), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(fPath + "-wal")) << c.name;
  }
}

}  // namespace
}  // namespace kiren::test
