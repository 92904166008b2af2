// The journal's contract, run against each back end: a SQLite file and a register on the test
// PostgreSQL server (skipped without one, see pg_fixture.h).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "base/host_name.h"
#include "journal/journal_columns.h"
#include "journal/journal_export.h"
#include "journal/pg_journal.h"
#include "journal/sqlite_journal.h"
#include "journal_rows.h"
#include "pg_fixture.h"
#include "support/temp_dir.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

// Each contract test runs once per back end, and the PostgreSQL run needs the test server.
enum class TBackend { Sqlite, PostgreSql };

// Supplies the name suffix, so a run shows as …/Sqlite or …/PostgreSql.
std::string BackendName(const ::testing::TestParamInfo<TBackend>& AInfo) {
  return AInfo.param == TBackend::Sqlite ? "Sqlite" : "PostgreSql";
}

// Gives each test a journal on an empty store: a new temporary directory for SQLite, or a new test
// database for PostgreSQL.
class JournalContract : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == TBackend::PostgreSql) {
      KIREN_REQUIRE_PG();
      fDb = std::make_unique<TPgTestDatabase>();
    } else {
      // On PostgreSQL fDir stays empty, and TearDown relies on that to skip the directory removal.
      fDir = MakeTempDir("kiren_contract");
    }
    // Open reads fDir or fDb, so it has to come after they are set.
    fJournal = Open();
    ASSERT_TRUE(fJournal);
  }
  void TearDown() override {
    // The journal goes first, so its connection or file is released before the database or
    // directory under it is removed.
    fJournal.reset();
    fDb.reset();
    if (!fDir.empty())
      std::filesystem::remove_all(fDir);
  }

  // Another connection to the same journal.
  std::unique_ptr<IJournal> Open() {
    // Every call makes a new connection to the same store, which lets the series test race two
    // clients.
    auto journal = GetParam() == TBackend::Sqlite
                       ? OpenSqliteJournal(fDir + "/journal.sqlite3")
                       : OpenPgJournal({.Connection = fDb->Connection()});
    EXPECT_TRUE(journal.ok()) << journal.error().Message;
    // On failure the EXPECT has already recorded the error, and the null pointer makes SetUp's
    // ASSERT stop the test.
    return journal.ok() ? std::move(journal).value() : nullptr;
  }

  // Runs ASql on the journal's store behind its back; tables are named as in SQLite and get
  // their "kiren_" prefix on PostgreSQL.
  void RawSql(const std::string& ASqliteSql, const std::string& APgSql) {
    if (GetParam() == TBackend::PostgreSql) {
      // Exec returns an empty string when the statement succeeded.
      EXPECT_EQ(fDb->Exec(APgSql), "");
      return;
    }
    sqlite3* db = nullptr;
    // A separate SQLite connection writes the file directly, so none of the journal's checks apply
    // to the change.
    ASSERT_EQ(sqlite3_open((fDir + "/journal.sqlite3").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, ASqliteSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // 2026-12-11 10:00:00 UTC plus AMinutes.
  static std::chrono::system_clock::time_point At(int AMinutes) {
    // A fixed base makes stored times predictable: At(5) reads back with a UTC text ending in
    // 10:05:00.000Z.
    return std::chrono::system_clock::from_time_t(1796983200) + std::chrono::minutes(AMinutes);
  }
  static TJournalRecord CodeWrite(const std::string& AUid, const std::string& ACodeHex,
                                  int AMinutes) {
    return CodeWriteRow(AUid, ACodeHex, At(AMinutes));
  }
  static TJournalRecord Issue(const std::string& AUid, const std::string& AUserData, int AMinutes) {
    // An issue starts as a code-write row with an empty code, then drops block, offset and size
    // and carries a layout and user data.
    TJournalRecord r = CodeWrite(AUid, "", AMinutes);
    r.Operation = TJournalOperation::Issue;
    r.Block = r.Offset = r.Size = std::nullopt;
    r.Layout = "Формат 4";
    r.UserData = AUserData;
    return r;
  }

  // Empty on PostgreSQL.
  std::string fDir;
  std::unique_ptr<TPgTestDatabase> fDb;
  // The connection the tests use; Open makes further ones.
  std::unique_ptr<IJournal> fJournal;
};

INSTANTIATE_TEST_SUITE_P(Backends, JournalContract,
                         ::testing::Values(TBackend::Sqlite, TBackend::PostgreSql), BackendName);

TEST_P(JournalContract, EveryFieldReadsBackInItsStoredForm) {
  // The UID and user data are given spaced and in lower case, and they read back unspaced and in
  // upper case.
  TJournalRecord issued = Issue("04 11 22 33 44 55 66", "00 e5 ff", 5);
  // 4000000000 is above the signed 32-bit range and 0xFFFF is 65535, so both values test that
  // large numbers are stored unchanged.
  issued.Emitent = 4000000000u;
  issued.Emission = 0xFFFF;
  issued.ResultCode = 3;
  // The semicolon, quotes and CRLF must survive the round trip byte for byte.
  issued.ResultText = "Ошибка; \"карта\"\r\nубрана";
  issued.Verify = TCheckOutcome::ReaderCannotRead;
  TJournalRecord written = CodeWrite("a1", "0x00012c", 6);
  written.Series = "main";
  TJournalRecord noTime = CodeWrite("A2", "7", 0);
  noTime.Time = {};

  const auto issuedId = fJournal->Append(issued);
  ASSERT_TRUE(issuedId) << issuedId.error().Message;
  const auto writtenId = fJournal->Append(written);
  ASSERT_TRUE(writtenId);
  // Taken after two appends and before the third, so it bounds the stamp that the third, timeless
  // row receives.
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(fJournal->Append(noTime));
  const auto rows = fJournal->Query({});
  ASSERT_TRUE(rows);
  // Newest first: the row stamped now, then minute 6, then minute 5.
  ASSERT_EQ(rows.value().size(), 3u);

  // A row without a time gets the current one (and so comes first).
  EXPECT_GE(rows.value()[0].Time, before - 1s);
  EXPECT_LE(rows.value()[0].Time, std::chrono::system_clock::now() + 1s);

  // The expected row is the input as stored: with its id, both time texts, and the UID and user
  // data without spaces and in upper case.
  TJournalRecord expected = issued;
  expected.Id = issuedId.value();
  expected.TimeUtc = "2026-12-11T10:05:00.000Z";
  expected.TimeLocal = IsoLocal(At(5));
  expected.CardUid = "04112233445566";
  expected.UserData = "00E5FF";
  EXPECT_EQ(rows.value()[2], expected);

  // The code is kept in one normal form, with its decimal value.
  expected = written;
  expected.Id = writtenId.value();
  expected.TimeUtc = "2026-12-11T10:06:00.000Z";
  expected.TimeLocal = IsoLocal(At(6));
  expected.CardUid = "A1";
  // 0x00012c loses its prefix and leading zeros and is upper-cased to 12C; 0x12C is 300 in
  // decimal.
  expected.CodeHex = "12C";
  expected.CodeDec = "300";
  EXPECT_EQ(rows.value()[1], expected);
}

// Refusals of bad input are worded alike, and store nothing.
// A row changed behind the journal's back is read marked as damaged, never taken for what it
// claims, and the export writes its fields as guarded text.
TEST_P(JournalContract, RowsChangedOutsideTheProgramAreReadAsDamaged) {
  // In a fresh store these four rows get ids 1 to 4, and the damage map below depends on that.
  for (const char* uid : {"04AA", "04BB", "04CC", "04DD"})
    ASSERT_TRUE(fJournal->Append(CodeWrite(uid, "C", 1)));
  // Each change breaks one field: a UID that is not hexadecimal, a decimal code of 99 that no
  // longer matches hex C (12), and a local time rewritten by itself.
  const std::pair<const char*, const char*> changes[] = {
      {"card_uid = '=HYPERLINK(\"x\")'", "04AA"},
      {"code_dec = '99'", "04BB"},
      {"time_local = '2020-01-01T00:00:00.000+00:00'", "04CC"},
  };
  for (const auto& [set, uid] : changes) {
    // The WHERE matches the original UID, so each UPDATE changes a single row.
    const std::string where = std::string(" SET ") + set + " WHERE card_uid = '" + uid + "'";
    RawSql("UPDATE journal" + where, "UPDATE kiren_journal" + where);
  }
  const auto rows = fJournal->Query({});
  ASSERT_TRUE(rows) << rows.error().Message;
  std::map<std::int64_t, std::string> damage;
  for (const TJournalRecord& r : rows.value())
    damage[r.Id] = r.Damage;
  // Row 4 was left alone, so its Damage is empty, while each changed row names the field that
  // failed its form.
  EXPECT_EQ(damage,
            (std::map<std::int64_t, std::string>{{1, "Запись повреждена: не по форме UID карты"},
                                                 {2, "Запись повреждена: не по форме код карты"},
                                                 {3, "Запись повреждена: не по форме время"},
                                                 {4, ""}}));
  const auto changed = std::find_if(rows.value().begin(), rows.value().end(),
                                    [](const TJournalRecord& r) { return r.Id == 1; });
  ASSERT_NE(changed, rows.value().end());
  // Exports the row whose UID was turned into a formula.
  const std::string csv = JournalToCsv({*changed});
  // In CSV the id column carries the damage text in parentheses after the id, and fields are
  // separated by ';'.
  EXPECT_NE(csv.find("\r\n1 (Запись повреждена: не по форме UID карты);"), std::string::npos)
      << csv;
  // The UID is prefixed with an apostrophe and quoted with its inner quotes doubled, so a
  // spreadsheet reads it as text.
  EXPECT_NE(csv.find(";\"'=HYPERLINK(\"\"x\"\")\";"), std::string::npos) << csv;
  // The ="…" wrapping must not be used for this field.
  EXPECT_EQ(csv.find("\"=\"\"=HYPERLINK"), std::string::npos) << csv;
  EXPECT_NE(JournalToJsonLines({*changed}).find("\"damaged\":\"Запись повреждена"),
            std::string::npos);
}

TEST_P(JournalContract, BadInputIsRefusedAlikeAndNothingStored) {
  // Z is not a hex digit, and the message quotes the input exactly as it was given.
  const auto badCode = fJournal->Append(CodeWrite("AA01", "12Z", 0));
  ASSERT_FALSE(badCode);
  EXPECT_EQ(badCode.error().Kind, TJournalErrorKind::BadInput);
  EXPECT_EQ(badCode.error().Message, "Код карты «12Z» не является шестнадцатеричным числом.");
  const auto badData = fJournal->Append(Issue("AA01", "0G", 0));
  ASSERT_FALSE(badData);
  EXPECT_EQ(badData.error().Message, BadUserDataError("0G").Message);
  // Neither refused append left a row behind.
  EXPECT_TRUE(fJournal->Query({}).value().empty());

  // Filters and look-ups check their code text with the same message that Append uses.
  EXPECT_EQ(fJournal->Query({.CodeHex = "xyz"}).error().Message, BadCodeError("xyz").Message);
  EXPECT_EQ(fJournal->FindCodeOnOtherCard("12 C?", "BB01").error().Message,
            BadCodeError("12 C?").Message);
  // An empty series name is refused as BadInput, and so is a start above kMaxSeriesCode.
  const auto badSeries = fJournal->OpenSeries("", 1);
  EXPECT_EQ(badSeries.error().Kind, TJournalErrorKind::BadInput);
  EXPECT_EQ(badSeries.error().Message, BadSeriesError("", 1).Message);
  EXPECT_EQ(fJournal->OpenSeries("big", kMaxSeriesCode + 1).error().Message,
            BadSeriesError("big", kMaxSeriesCode + 1).Message);
  // An unknown series is NotFound rather than BadInput, both when allocating and when spoiling.
  const auto missing = fJournal->AllocateCode("no-such-series");
  EXPECT_EQ(missing.error().Kind, TJournalErrorKind::NotFound);
  EXPECT_EQ(missing.error().Message, SeriesNotFoundError("no-such-series").Message);
  EXPECT_EQ(fJournal->MarkSpoiled("no-such-series", 1, "x").error().Message,
            SeriesNotFoundError("no-such-series").Message);
  // Code 10 is the series' start but has not been handed out, so spoiling it is refused.
  ASSERT_TRUE(fJournal->OpenSeries("s", 10));
  EXPECT_EQ(fJournal->MarkSpoiled("s", 10, "x").error().Message,
            NotHandedOutError("s", 10).Message);
}

// The register's server refuses these too; both back ends refuse them before storing anything,
// in the same words.
TEST_P(JournalContract, FieldsOutsideTheirFormAreRefusedAlike) {
  struct TCase {
    const char* Name;
    // The captureless lambdas below convert to this plain function pointer.
    void (*Spoil)(TJournalRecord&);
    TJournalError Expected;
  };
  const TCase cases[] = {
      {"uid not hexadecimal", [](TJournalRecord& r) { r.CardUid = "04-AA"; },
       BadCardUidError("04-AA")},
      {"uid too long", [](TJournalRecord& r) { r.CardUid = std::string(65, 'A'); },
       TooLongError("UID карты", 64)},
      {"text too long", [](TJournalRecord& r) { r.Station = std::string(1001, 's'); },
       TooLongError("Рабочее место", 1000)},
      {"characters counted, not bytes",
       [](TJournalRecord& r) {
         // 1001 copies of ж take 2002 bytes, but the limit counts characters, so this fails while
         // 1000 of them pass further down.
         for (int i = 0; i < 1001; ++i)
           r.ResultText += "ж";
       },
       TooLongError("Результат", 1000)},
      {"series too long", [](TJournalRecord& r) { r.Series = std::string(201, 's'); },
       TooLongError("Серия", 200)},
      {"code too long", [](TJournalRecord& r) { r.CodeHex = "1" + std::string(64, '0'); },
       TooLongError("Код (hex)", 64)},
      {"negative block", [](TJournalRecord& r) { r.Block = -1; },
       OutOfRangeError("Блок", 0, 65535, "-1")},
      {"offset too large", [](TJournalRecord& r) { r.Offset = 65536; },
       OutOfRangeError("Смещение", 0, 65535, "65536")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from a valid row, so only the spoiled field can cause the refusal.
    TJournalRecord row = CodeWrite("04AA", "12C", 0);
    c.Spoil(row);
    const auto appended = fJournal->Append(row);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().Kind, TJournalErrorKind::BadInput);
    EXPECT_EQ(appended.error().Message, c.Expected.Message);
    // RecordAttempt applies the same checks and gives the same words as Append.
    const auto attempt = fJournal->RecordAttempt(row);
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().Message, c.Expected.Message);
  }
  // 8194 characters exceed the 8192 limit on user data.
  const auto longData = fJournal->Append(Issue("04AA", std::string(8194, '0'), 0));
  ASSERT_FALSE(longData);
  EXPECT_EQ(longData.error().Message, TooLongError("Данные пользователя", 8192).Message);
  EXPECT_TRUE(fJournal->Query({}).value().empty());
  // No refused attempt was left open either.
  EXPECT_TRUE(fJournal->OpenAttempts("desk-1").value().empty());

  // At the limits the row is stored as given.
  TJournalRecord full = CodeWrite("04AA", "F" + std::string(63, '0'), 0);
  full.ResultText.clear();
  for (int i = 0; i < 1000; ++i)
    full.ResultText += "ж";
  // 200 is the longest series name accepted, and 65535 is the top of the block, offset and size
  // range.
  full.Series = std::string(200, 's');
  full.Block = full.Offset = full.Size = 65535;
  const auto stored = fJournal->Append(full);
  ASSERT_TRUE(stored) << stored.error().Message;
  // The whole 1000-character text reads back, so nothing was cut.
  EXPECT_EQ(fJournal->Query({}).value().at(0).ResultText, full.ResultText);

  // Outside a row: the card a code is handed out for, a series' name, a spoiled code's reason.
  EXPECT_EQ(fJournal->OpenSeries(std::string(201, 's'), 1).error().Message,
            TooLongError("Серия", 200).Message);
  ASSERT_TRUE(fJournal->OpenSeries(std::string(200, 's'), 1));
  // A UID given for an allocation is checked like a row's UID, and zz is not hexadecimal.
  const auto badUid = fJournal->AllocateCode(std::string(200, 's'), {.CardUid = "zz"});
  ASSERT_FALSE(badUid);
  EXPECT_EQ(badUid.error().Message, BadCardUidError("zz").Message);
  // A spaced, lower-case UID is accepted, and a series opened at 1 hands out 1 first.
  ASSERT_EQ(fJournal->AllocateCode(std::string(200, 's'), {.CardUid = "04 aa"}).value(), 1u);
  // A spoiling reason may hold at most 1000 characters.
  EXPECT_EQ(fJournal->MarkSpoiled(std::string(200, 's'), 1, std::string(1001, 'r')).error().Message,
            TooLongError("Причина", 1000).Message);
  EXPECT_TRUE(fJournal->MarkSpoiled(std::string(200, 's'), 1, std::string(1000, 'r')));
}

TEST_P(JournalContract, ListingIsNewestFirstAndFilters) {
  // Appended out of time order: the listing orders by time, then by row.
  const TJournalRecord rows[] = {
      CodeWrite("AA01", "10", 30), CodeWrite("AA02", "11", 10), CodeWrite("AA01", "12", 20),
      CodeWrite("AA03", "10", 40), CodeWrite("AA02", "13", 20), Issue("AA04", "10", 50),
  };
  // ids maps each index into rows to its stored id, and the expected lists are written as those
  // indexes.
  std::vector<std::int64_t> ids;
  for (const auto& r : rows)
    ids.push_back(fJournal->Append(r).value());

  // For "all", the times 50, 40 and 30 come first, then the two rows at minute 20 with the
  // later-appended row 4 ahead of row 2, then minute 10.
  const struct {
    const char* name;
    TJournalFilter filter;
    std::vector<int> expected;  // indexes into rows, in result order
  } cases[] = {
      {"all", {}, {5, 3, 0, 4, 2, 1}},
      {"code, in any form; never an issue's user data", {.CodeHex = "0x0010"}, {3, 0}},
      {"uid in any spelling", {.CardUid = "aa 02"}, {4, 1}},
      {"code and uid", {.CodeHex = "10", .CardUid = "AA01"}, {0}},
      {"since inclusive", {.Since = At(20), .Until = At(50)}, {3, 0, 4, 2}},
      {"until exclusive", {.Until = At(20)}, {1}},
      {"range", {.Since = At(20), .Until = At(31)}, {0, 4, 2}},
      {"limit", {.Limit = 2}, {5, 3}},
      {"no match", {.CodeHex = "FF"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids are compared as a sequence, so the order is checked as well as membership.
    const auto found = fJournal->Query(c.filter);
    ASSERT_TRUE(found) << found.error().Message;
    std::vector<std::int64_t> got, want;
    for (const auto& r : found.value())
      got.push_back(r.Id);
    for (const int i : c.expected)
      want.push_back(ids[i]);
    EXPECT_EQ(got, want);
  }
}

TEST_P(JournalContract, DuplicateLookUpSeesCardCodeWritesOnlyByValue) {
  // The same code 12C is written to AA01 at minute 10 and to AA02 at minute 20.
  ASSERT_TRUE(fJournal->Append(CodeWrite("AA01", "12C", 10)));
  const auto newest = fJournal->Append(CodeWrite("AA02", "12C", 20));
  ASSERT_TRUE(newest);
  TJournalRecord failed = CodeWrite("AA03", "500", 30);
  failed.ResultCode = 4;  // a failed write may still have reached the card
  failed.Verify = TCheckOutcome::NotChecked;
  ASSERT_TRUE(fJournal->Append(failed));
  // An issue's user data and a clear are no card code, whatever they hold.
  ASSERT_TRUE(fJournal->Append(Issue("AA04", "0777", 40)));
  // This clear row holds 888 where a code goes, but it must not count as a card code.
  TJournalRecord clear = CodeWrite("AA05", "888", 50);
  clear.Operation = TJournalOperation::Clear;
  ASSERT_TRUE(fJournal->Append(clear));

  const struct {
    const char* name;
    const char* code;
    const char* uid;
    std::optional<std::string> otherUid;
  } cases[] = {
      {"on two other cards: the newest", "12C", "BB01", "AA02"},
      {"written form does not matter", "0x00012c", "bb 01", "AA02"},
      {"the same card again is a repair, but another card has it too", "12C", "AA02", "AA01"},
      {"only on this card", "500", "aa03", std::nullopt},
      {"failed attempt counts", "500", "BB01", "AA03"},
      {"unknown code", "12D", "BB01", std::nullopt},
      {"an issue's user data is no code", "777", "BB01", std::nullopt},
      {"nor is anything a clear row holds", "888", "BB01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the card being written, and only rows of other cards are searched.
    const auto found = fJournal->FindCodeOnOtherCard(c.code, c.uid);
    ASSERT_TRUE(found) << found.error().Message;
    // An empty result means no other card holds the code, and a found UID comes back in its stored
    // form.
    ASSERT_EQ(found.value().has_value(), c.otherUid.has_value());
    if (c.otherUid) {
      EXPECT_EQ(found.value()->CardUid, *c.otherUid);
    }
  }
  // Of AA01 and AA02, the newer row is returned, with its full record including both times.
  const auto hit = fJournal->FindCodeOnOtherCard("12C", "BB01").value();
  EXPECT_EQ(hit->Id, newest.value());
  EXPECT_EQ(hit->TimeUtc, "2026-12-11T10:20:00.000Z");
  EXPECT_EQ(hit->TimeLocal, IsoLocal(At(20)));
}

TEST_P(JournalContract, SeriesHandOutEachCodeOnceAndKeepSpoiledOnes) {
  // A second connection to the same store, used to race the first.
  auto second = Open();
  ASSERT_TRUE(second);
  // A new series hands out its start value first.
  ASSERT_EQ(fJournal->OpenSeries("site", 1000).value().NextCode, 1000u);
  // An existing series stays as it is.
  ASSERT_EQ(second->OpenSeries("site", 5).value().NextCode, 1000u);

  // Two connections allocating at once never get the same code.
  std::vector<std::uint64_t> a, b;
  // ASSERT inside the lambda only leaves the lambda, so a failure shows up as a count short of 80.
  auto run = [](IJournal* AJournal, std::vector<std::uint64_t>* ACodes) {
    for (int i = 0; i < 40; ++i) {
      const auto code = AJournal->AllocateCode("site");
      ASSERT_TRUE(code) << code.error().Message;
      ACodes->push_back(code.value());
    }
  };
  std::thread ta(run, fJournal.get(), &a), tb(run, second.get(), &b);
  ta.join();
  tb.join();
  // 80 distinct codes running from 1000 to 1079 means none was given twice and none was skipped.
  std::set<std::uint64_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  ASSERT_EQ(all.size(), 80u);
  EXPECT_EQ(*all.begin(), 1000u);
  EXPECT_EQ(*all.rbegin(), 1079u);

  ASSERT_TRUE(fJournal->MarkSpoiled("site", 1005, "карта убрана во время записи"));
  // Spoiling an already spoiled code succeeds and keeps a single entry.
  ASSERT_TRUE(second->MarkSpoiled("site", 1005, "again"));  // once is enough
  // A code below the series' start may be on a card made before: it is recorded too.
  ASSERT_TRUE(fJournal->MarkSpoiled("site", 3, "старая карта"));
  // Spoiled codes are listed in ascending order, and 1005 appears once.
  EXPECT_EQ(fJournal->SpoiledCodes("site").value(), (std::vector<std::uint64_t>{3, 1005}));
  // Spoiling changes nothing in the sequence, so after 80 codes the next is 1080.
  EXPECT_EQ(fJournal->AllocateCode("site").value(), 1080u);

  // A series at the top of the range is used up, not wrapped round.
  ASSERT_TRUE(fJournal->OpenSeries("top", kMaxSeriesCode - 1));
  // From a start just below kMaxSeriesCode one allocation succeeds, and the next is refused as
  // spent.
  ASSERT_TRUE(fJournal->AllocateCode("top"));
  const auto spent = fJournal->AllocateCode("top");
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().Message, SeriesSpentError("top").Message);
}

// A code is on record, with this station, this process and its card, from the moment it is
// handed out until a card-code row names its series and code or it is spoiled.
TEST_P(JournalContract, AllocationsStayOpenUntilTheirCardIsFinished) {
  // Allocations are recorded under this machine's host name, so the listing asks for that station.
  const std::string station = kiren::HostName().value_or("?");
  ASSERT_TRUE(fJournal->OpenSeries("s", 300));
  ASSERT_TRUE(fJournal->OpenSeries("t", 300));
  const auto before = std::chrono::system_clock::now();
  // Series s hands out 300 to 304 in this UID order, and 04 aa is stored as 04AA.
  for (const char* uid : {"04 aa", "04BB", "04CC", "04DD", "04EE"})
    ASSERT_TRUE(fJournal->AllocateCode("s", {.CardUid = uid}));
  // Series t also starts at 300.
  ASSERT_TRUE(fJournal->AllocateCode("t", {.CardUid = "04FF"}));

  const auto open = fJournal->OpenAllocations(station);
  ASSERT_TRUE(open) << open.error().Message;
  ASSERT_EQ(open.value().size(), 6u);
  const TOpenAllocation& first = open.value()[0];
  EXPECT_EQ(first.Series, "s");
  EXPECT_EQ(first.Code, 300u);
  EXPECT_EQ(first.Station, station);
  // Pid records the process that allocated the code, which is this test.
  EXPECT_EQ(first.Pid, ::getpid());
  EXPECT_EQ(first.CardUid, "04AA");
  EXPECT_GE(first.Time, before - 1s);
  EXPECT_LE(first.Time, std::chrono::system_clock::now() + 1s);

  // 300: its card's row; 301: spoiled; 302: a row of the code outside the series, 303: of
  // another series, 304: an issue holding the code as user data; t's 300: another station's.
  TJournalRecord done = CodeWrite("04AA", "12C", 1);
  // 12C is 300 and the row names series s, which finishes allocation 300.
  done.Series = "s";
  ASSERT_TRUE(fJournal->Append(done));
  ASSERT_TRUE(fJournal->MarkSpoiled("s", 301, "снята"));
  // 12E is 302, but the row names no series, so 302 stays open.
  ASSERT_TRUE(fJournal->Append(CodeWrite("04CC", "12E", 2)));
  TJournalRecord other = CodeWrite("04DD", "12F", 3);
  // 12F is 303, but under series t, so s's 303 stays open.
  other.Series = "t";
  ASSERT_TRUE(fJournal->Append(other));
  // 130 is 304, but it is held as an issue's user data, which is no card code, so 304 stays open.
  TJournalRecord issue = Issue("04EE", "130", 4);
  issue.Series = "s";
  ASSERT_TRUE(fJournal->Append(issue));
  // Moving t's allocation to another station removes it from this station's listing.
  RawSql("UPDATE code_allocation SET station = 'desk-9' WHERE series = 't'",
         "UPDATE kiren_code_allocation SET station = 'desk-9' WHERE series = 't'");

  const auto left = fJournal->OpenAllocations(station);
  ASSERT_TRUE(left);
  std::vector<std::uint64_t> codes;
  for (const TOpenAllocation& a : left.value())
    codes.push_back(a.Code);
  EXPECT_EQ(codes, (std::vector<std::uint64_t>{302, 303, 304}));
  const auto away = fJournal->OpenAllocations("desk-9");
  ASSERT_TRUE(away);
  ASSERT_EQ(away.value().size(), 1u);
  EXPECT_EQ(away.value()[0].Series, "t");
  // A station without allocations gets an empty list rather than an error.
  EXPECT_TRUE(fJournal->OpenAllocations("desk-10").value().empty());
}

// An operation recorded before it goes out stays open until its row comes (by the request that
// names it) or it is withdrawn; a row of a request already stored is not stored twice.
TEST_P(JournalContract, AttemptsStayOpenUntilTheirRowComesOrTheyAreWithdrawn) {
  // Given in loose forms, the attempt reads back normalised, as StoredRecord gives it.
  TJournalRecord unknown = CodeWrite("04 aa", "0x012C", 7);
  unknown.ResultCode = 8;
  unknown.ResultText = "Программа остановлена во время записи: результат операции неизвестен";
  unknown.Verify = TCheckOutcome::NotChecked;
  // The returned request id is what later rows and WithdrawAttempt refer to.
  const auto first = fJournal->RecordAttempt(unknown);
  ASSERT_TRUE(first) << first.error().Message;
  const auto second = fJournal->RecordAttempt(CodeWrite("04BB", "12D", 8));
  const auto third = fJournal->RecordAttempt(CodeWrite("04CC", "12E", 9));
  TJournalRecord away = CodeWrite("04DD", "12F", 10);
  away.Station = "desk-9";
  // The desk-9 attempt belongs to another station, so desk-1's listing below holds only the other
  // three.
  ASSERT_TRUE(second && third && fJournal->RecordAttempt(away));
  EXPECT_NE(first.value(), second.value());
  // Attempts are checked like rows, and a refused one is not left open.
  EXPECT_EQ(fJournal->RecordAttempt(CodeWrite("04EE", "1G", 11)).error().Message,
            BadCodeError("1G").Message);

  const auto open = fJournal->OpenAttempts("desk-1");
  ASSERT_TRUE(open) << open.error().Message;
  ASSERT_EQ(open.value().size(), 3u);
  // An open attempt carries its normalised row along with its request id.
  TJournalRecord expected = StoredRecord(unknown).value();
  expected.Request = first.value();
  EXPECT_EQ(open.value()[0].Row, expected);
  EXPECT_EQ(open.value()[0].Pid, ::getpid());

  // The operation's own row finishes the first, the second never went out.
  TJournalRecord done = CodeWrite("04AA", "12C", 7);
  // Naming the first attempt's request ties this row to it, which closes that attempt.
  done.Request = first.value();
  const auto id = fJournal->Append(done);
  ASSERT_TRUE(id) << id.error().Message;
  // Withdrawing closes the second attempt without storing any row.
  ASSERT_TRUE(fJournal->WithdrawAttempt(second.value()));
  const auto left = fJournal->OpenAttempts("desk-1");
  ASSERT_TRUE(left);
  ASSERT_EQ(left.value().size(), 1u);
  EXPECT_EQ(left.value()[0].Row.Request, third.value());
  // desk-9's attempt is unaffected by what happens at desk-1.
  EXPECT_EQ(fJournal->OpenAttempts("desk-9").value().size(), 1u);

  // Journaled a second time (two starts recovering it at once), the row stays one row.
  EXPECT_EQ(fJournal->Append(open.value()[0].Row).value(), id.value());
  EXPECT_EQ(fJournal->Query({}).value().size(), 1u);
  // The kept row is the first one, whose Verify is Verified, not the re-appended copy marked
  // NotChecked.
  EXPECT_EQ(fJournal->Query({}).value()[0].Verify, TCheckOutcome::Verified);
}

}  // namespace
}  // namespace kiren::test
