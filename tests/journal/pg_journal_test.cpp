// The PostgreSQL register against a real server (see pg_fixture.h).
#include "journal/pg_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "journal/journal_columns.h"
#include "journal/journal_settings.h"
#include "pg_journal_fixture.h"
#include "register_audit.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

using namespace std::chrono_literals;
using test::TPgTestDatabase;

// Builds a query filter. Below, an empty code and uid, unset times and a Limit of 0 are passed to
// read back every row.
TJournalFilter Filter(std::string ACode, std::string AUid = {},
                      std::optional<std::chrono::system_clock::time_point> ASince = {},
                      std::optional<std::chrono::system_clock::time_point> AUntil = {},
                      std::size_t ALimit = 0) {
  TJournalFilter f;
  f.CodeHex = std::move(ACode);
  f.CardUid = std::move(AUid);
  f.Since = ASince;
  f.Until = AUntil;
  f.Limit = ALimit;
  return f;
}

// Two journals opened on one database stand for two stations. Each writes one row, and the second
// reads both of them.
TEST_F(PgJournalTest, RowsOfEveryStationAreSeenByEveryStation) {
  auto station1 = Open(Connection());
  auto station2 = Open(Connection());
  ASSERT_TRUE(station1 && station2);

  // The uid is written with blanks and in lowercase, and the code with a 0x prefix and leading
  // zeros. This checks that the register stores both in normalized form.
  TJournalRecord written = CodeWrite("04 a1 b2 c3", "0x00012C", "st1");
  written.Layout = "Формат 1";
  // A value above 2^31, to check that it survives storage and reading back intact.
  written.Emitent = 4000000000u;
  written.Emission = 7;
  const auto id = station1->Append(written);
  ASSERT_TRUE(id.ok()) << id.error().Message;
  TJournalRecord issue;
  issue.Station = "st2";
  issue.CardUid = "0455";
  issue.Operation = TJournalOperation::Issue;
  issue.ResultCode = 3;
  issue.ResultText = "Ошибка";
  issue.Verify = TCheckOutcome::ReaderCannotRead;
  ASSERT_TRUE(station2->Append(issue).ok());

  const auto rows = station2->Query(Filter(""));
  ASSERT_TRUE(rows.ok()) << rows.error().Message;
  ASSERT_EQ(rows.value().size(), 2u);
  // Newest first: the issue row carries the current time.
  EXPECT_EQ(rows.value()[0].Operation, TJournalOperation::Issue);
  EXPECT_EQ(rows.value()[0].Station, "st2");
  // The issue row gave no block, so Block comes back empty rather than zero.
  EXPECT_FALSE(rows.value()[0].Block.has_value());
  EXPECT_EQ(rows.value()[0].Verify, TCheckOutcome::ReaderCannotRead);

  // The expected row is the written one plus what the register derives: the id, both time texts,
  // the uppercase uid without blanks, the trimmed hex code, and its decimal value (0x12C is 300).
  TJournalRecord expected = written;
  expected.Id = id.value();
  expected.TimeUtc = IsoUtc(written.Time);
  expected.TimeLocal = IsoLocal(written.Time);
  expected.CardUid = "04A1B2C3";
  expected.CodeHex = "12C";
  expected.CodeDec = "300";
  EXPECT_EQ(rows.value()[1], expected);

  // The duplicate guard looks at every station's rows; the same card again is a repair.
  const auto other = station2->FindCodeOnOtherCard("12c", "04FFFFFF");
  // Asked in lowercase for a card with another uid, the guard finds the first row, with its id and
  // its time.
  ASSERT_TRUE(other.ok()) << other.error().Message;
  ASSERT_TRUE(other.value().has_value());
  EXPECT_EQ(other.value()->CardUid, "04A1B2C3");
  EXPECT_EQ(other.value()->Id, id.value());
  EXPECT_EQ(other.value()->TimeUtc, expected.TimeUtc);
  // The same code asked for with the first card's own uid, in lowercase, counts as that card and
  // finds nothing.
  const auto repair = station2->FindCodeOnOtherCard("12C", "04a1b2c3");
  ASSERT_TRUE(repair.ok());
  EXPECT_FALSE(repair.value().has_value());
}

// Four stations, each with its own connection from its own settings.ini, take 25 codes each
// from one series at once; some cards fail and their codes are marked spoiled, the others get
// a journal row.
TEST_F(PgJournalTest, ConcurrentAllocationHandsOutEveryCodeOnce) {
  // kFirst is the series' first code, so the 100 codes handed out must be exactly 300 to 399.
  constexpr int kStations = 4, kCards = 25;
  constexpr std::uint64_t kFirst = 300;
  // The connection is taken from a station's INI text, parsed the way the tool parses it, so the
  // test also covers the string the settings produce.
  const auto settings =
      ParseJournalSettings(IniSection(test::StationSettingsIni(Connection()), "Journal"));
  ASSERT_TRUE(settings.ok()) << settings.error().Message;
  ASSERT_EQ(settings.value().Backend, TJournalBackend::PostgreSql);
  const std::string connection = settings.value().Connection;
  {
    auto setup = Open(connection);
    ASSERT_TRUE(setup);
    ASSERT_TRUE(setup->OpenSeries("site-A", kFirst).ok());
  }
  // Each thread writes only its own slot of these vectors, so they need no lock. They are read
  // only after every thread has joined.
  std::vector<std::vector<std::uint64_t>> codes(kStations), spoiled(kStations);
  std::vector<std::string> errors(kStations);
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s)
    stations.emplace_back([&, s] {
      // Each thread opens its own journal, so every station has a connection of its own.
      auto opened = OpenPgJournal({.Connection = connection});
      if (!opened.ok()) {
        errors[s] = opened.error().Message;
        return;
      }
      IJournal& journal = *opened.value();
      // Another station opening the series meanwhile leaves it as it is.
      if (auto series = journal.OpenSeries("site-A", 0); !series.ok())
        errors[s] = series.error().Message;
      // The loop stops at the first error recorded for this station, including one left by
      // OpenSeries.
      for (int i = 0; i < kCards && errors[s].empty(); ++i) {
        const auto code = journal.AllocateCode("site-A");
        if (!code.ok()) {
          errors[s] = code.error().Message;
          break;
        }
        codes[s].push_back(code.value());
        // Spreads the spoiled cards over all stations: station 0 spoils its cards 3, 10, 17 and
        // 24, and station 1 its cards 2, 9, 16 and 23.
        if ((i + s) % 7 == 3) {
          spoiled[s].push_back(code.value());
          if (auto st = journal.MarkSpoiled("site-A", code.value(), "карта снята"); !st.ok())
            errors[s] = st.error().Message;
        } else {
          // For example, station 2's card 5 gets uid "0420105". Station and card number keep the
          // uids distinct across threads.
          const std::string uid = "04" + std::to_string(s) + "0" + std::to_string(100 + i);
          if (auto row = journal.Append(CodeWrite(uid, Hex(code.value()))); !row.ok())
            errors[s] = row.error().Message;
        }
      }
    });
  for (auto& t : stations)
    t.join();
  // Errors are collected per thread and checked here, after the join, on the test's own thread.
  for (int s = 0; s < kStations; ++s)
    ASSERT_EQ(errors[s], "") << "station " << s;

  std::set<std::uint64_t> all, allSpoiled;
  for (int s = 0; s < kStations; ++s) {
    // Within one station the codes must rise, as each allocation takes a later code of the series.
    EXPECT_TRUE(std::is_sorted(codes[s].begin(), codes[s].end()));
    all.insert(codes[s].begin(), codes[s].end());
    allSpoiled.insert(spoiled[s].begin(), spoiled[s].end());
  }
  ASSERT_EQ(all.size(), std::size_t{kStations * kCards});  // no code handed out twice
  EXPECT_EQ(*all.begin(), kFirst);
  EXPECT_EQ(*all.rbegin(), kFirst + kStations * kCards - 1);  // and no gap

  auto reader = Open(connection);
  ASSERT_TRUE(reader);
  const auto audit = test::AuditSeries(*reader, "site-A", kFirst);
  ASSERT_TRUE(audit.ok()) << audit.error().Message;
  EXPECT_TRUE(audit.value().Clean());
  EXPECT_EQ(audit.value().HandedOut(), std::size_t{kStations * kCards});
  // Each code is either on a journal row or spoiled, never both, so the row count and the spoiled
  // count add up to all codes.
  EXPECT_EQ(audit.value().Rows + allSpoiled.size(), all.size());
  EXPECT_EQ(std::set<std::uint64_t>(audit.value().Spoiled.begin(), audit.value().Spoiled.end()),
            allSpoiled);
}

// The audit the station tests rely on sees each kind of fault.
TEST_F(PgJournalTest, SeriesAuditFindsEachFault) {
  // Codes 10 to 14 are allocated. The rows' hex codes A, B and C are codes 10, 11 and 12.
  auto journal = Open(Connection());
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->OpenSeries("a", 10).ok());
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(journal->AllocateCode("a").ok());
  // 10: fine, 11: on two cards, 12: spoiled and written (twice to one card: a repair),
  // 13: nowhere, 14: spoiled.
  for (const auto& [uid, code] : std::vector<std::pair<std::string, std::string>>{
           {"01", "A"}, {"02", "B"}, {"03", "B"}, {"04", "C"}, {"04", "C"}})
    ASSERT_TRUE(journal->Append(CodeWrite(uid, code)).ok());
  ASSERT_TRUE(journal->MarkSpoiled("a", 12, "x").ok());
  ASSERT_TRUE(journal->MarkSpoiled("a", 14, "x").ok());
  const auto audit = test::AuditSeries(*journal, "a", 10);
  ASSERT_TRUE(audit.ok());
  EXPECT_FALSE(audit.value().Clean());
  EXPECT_EQ(audit.value().OnTwoCards, std::vector<std::uint64_t>{11});
  EXPECT_EQ(audit.value().WrittenSpoiled, std::vector<std::uint64_t>{12});
  EXPECT_EQ(audit.value().Missing, std::vector<std::uint64_t>{13});
  // Rows counts all five rows, the repeated write of C to card 04 included.
  EXPECT_EQ(audit.value().Rows, 5u);
}

// ---- Schema versions -------------------------------------------------------------------------

std::vector<TPgMigration> With(std::vector<TPgMigration> AExtra) {
  // The program's own migrations followed by extra ones, as a newer tool's list would look.
  std::vector<TPgMigration> out = PgJournalMigrations();
  out.insert(out.end(), AExtra.begin(), AExtra.end());
  return out;
}

TPgSchemaVersion Current() {
  // The current schema is the target version of the last migration.
  return PgJournalMigrations().back().To;
}

TEST_F(PgJournalTest, NewerToolMigratesAnOlderSchemaAndKeepsItsRows) {
  // The current schema, holding one row, is written first. The journal is then closed before the
  // newer list opens the database.
  auto older = Open(Connection());
  ASSERT_TRUE(older);
  ASSERT_TRUE(older->Append(CodeWrite("04AA", "2A")).ok());
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), Current());
  older.reset();

  // One major step past the current schema that adds a column. The row written before the step
  // must survive it.
  const TPgSchemaVersion next{Current().Major + 1, 0};
  auto newer = Open(Connection(),
                    With({{next, {"ALTER TABLE public.kiren_journal ADD COLUMN batch text"}}}));
  ASSERT_TRUE(newer);
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), next);
  const auto rows = newer->Query(Filter(""));
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].CodeHex, "2A");
  // Selecting the new column succeeds, with an empty error, only if the migration added it.
  EXPECT_EQ(test::AdminExec("SELECT batch FROM kiren_journal", fDb->Name()), "");
}

// A register of schema 1.0 as its tools left it (frozen: never edit): an issue's user data in
// code_hex; code 10 of series main on a card, 11 taken by desk-1 and never finished, 12 spoiled.
const char* const kSchema10[] = {
    "CREATE TABLE kiren_schema_version (major integer NOT NULL, minor integer NOT NULL,"
    " applied_at timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL,"
    " PRIMARY KEY (major, minor))",
    "CREATE TABLE kiren_journal (id bigserial PRIMARY KEY, request text NOT NULL UNIQUE,"
    " time_utc timestamptz NOT NULL, time_local text NOT NULL, station text NOT NULL,"
    " login text NOT NULL, reader_port text NOT NULL, firmware text NOT NULL,"
    " card_uid text NOT NULL, card_type text NOT NULL, operation text NOT NULL,"
    " block_no integer, code_offset integer, code_size integer, code_hex text NOT NULL,"
    " code_dec text NOT NULL, layout text NOT NULL, emitent bigint, emission bigint,"
    " result_code integer NOT NULL, result_text text NOT NULL, verify text NOT NULL,"
    " committed_at timestamptz NOT NULL DEFAULT now())",
    "CREATE INDEX kiren_journal_code ON kiren_journal (code_hex)",
    "CREATE INDEX kiren_journal_uid ON kiren_journal (card_uid)",
    "CREATE INDEX kiren_journal_time ON kiren_journal (time_utc)",
    "CREATE TABLE kiren_series (name text PRIMARY KEY, next_code bigint NOT NULL"
    " CHECK (next_code >= 0), created_at timestamptz NOT NULL DEFAULT now(),"
    " created_by text NOT NULL)",
    "CREATE TABLE kiren_code_allocation (series text NOT NULL REFERENCES kiren_series (name),"
    " code bigint NOT NULL, station text NOT NULL, request text NOT NULL UNIQUE,"
    " allocated_at timestamptz NOT NULL DEFAULT now(), spoiled_at timestamptz,"
    " spoiled_reason text, PRIMARY KEY (series, code))",
    "INSERT INTO kiren_schema_version (major, minor, applied_by) VALUES (1, 0, 'desk-1')",
    "INSERT INTO kiren_series (name, next_code, created_by) VALUES ('main', 13, 'desk-1')",
    "INSERT INTO kiren_code_allocation (series, code, station, request, spoiled_at,"
    " spoiled_reason) VALUES ('main', 10, 'desk-1', 'r10', NULL, NULL),"
    " ('main', 11, 'desk-1', 'r11', NULL, NULL), ('main', 12, 'desk-1', 'r12', now(), 'снята')",
    "INSERT INTO kiren_journal (request, time_utc, time_local, station, login, reader_port,"
    " firmware, card_uid, card_type, operation, block_no, code_offset, code_size, code_hex,"
    " code_dec, layout, emitent, emission, result_code, result_text, verify) VALUES"
    " ('j1', '2026-12-11T10:00:00Z', '2026-12-11T13:00:00.000+03:00', 'desk-1', 'op', 'p',"
    " '4.2', 'AA01', 'Mifare 1K', 'card_code_write', 4, 0, 5, 'A', '10', '', NULL, NULL, 0, 'ok',"
    " 'verified'),"
    " ('j2', '2026-12-11T10:01:00Z', '2026-12-11T13:01:00.000+03:00', 'desk-2', 'op', 'p',"
    " '4.2', 'AA02', 'Mifare 1K', 'issue', NULL, NULL, NULL, '1E5', '485', 'Формат 4', 12, 3, 0,"
    " 'ok', 'verified')",
};

TEST_F(PgJournalTest, RegisterOfSchemaOneIsMigratedAndIssueDataLeavesTheCodeColumn) {
  // The 1.0 register is built directly as the superuser. Opening it with the current tool must
  // migrate it to the current version.
  for (const char* sql : kSchema10)
    ASSERT_EQ(fDb->Exec(sql), "") << sql;
  auto journal = Open(Connection());
  ASSERT_TRUE(journal);
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), Current());

  const auto rows = journal->Query(Filter(""));
  ASSERT_TRUE(rows.ok()) << rows.error().Message;
  ASSERT_EQ(rows.value().size(), 2u);
  const TJournalRecord& issue = rows.value()[0];
  EXPECT_EQ(issue.Operation, TJournalOperation::Issue);
  // The issue's 1E5 moves from the code column into UserData, leaving CodeHex and CodeDec empty,
  // so it no longer counts as a card code.
  EXPECT_EQ(issue.UserData, "1E5");
  EXPECT_EQ(issue.CodeHex, "");
  EXPECT_EQ(issue.CodeDec, "");
  const TJournalRecord& written = rows.value()[1];
  EXPECT_EQ(written.CodeHex, "A");
  EXPECT_EQ(written.Series, "main");  // the code desk-1 took is on desk-1's row
  // Because 1E5 is no longer a code, the duplicate guard does not find it on another card.
  EXPECT_FALSE(journal->FindCodeOnOtherCard("1E5", "BB01").value().has_value());

  // Only 11 was never finished; it is desk-1's, for no known card or process.
  const auto open = journal->OpenAllocations("desk-1");
  ASSERT_TRUE(open.ok()) << open.error().Message;
  ASSERT_EQ(open.value().size(), 1u);
  EXPECT_EQ(open.value()[0].Series, "main");
  EXPECT_EQ(open.value()[0].Code, 11u);
  // Pid 0 and an empty uid: schema 1.0's allocation table had no column for either.
  EXPECT_EQ(open.value()[0].Pid, 0);
  EXPECT_EQ(open.value()[0].CardUid, "");
  EXPECT_EQ(journal->SpoiledCodes("main").value(), std::vector<std::uint64_t>{12});
  // The series' next_code was 13, so allocation goes on from there.
  EXPECT_EQ(journal->AllocateCode("main").value(), 13u);
}

TEST_F(PgJournalTest, OlderToolRefusesANewerMajorAndLeavesItAlone) {
  // A newer tool makes a newer major. The program's own list then refuses it with NewerSchema,
  // names the version, asks for the program to be updated, and leaves the stored version as it
  // was.
  const TPgSchemaVersion next{Current().Major + 1, 0};
  ASSERT_TRUE(Open(Connection(), With({{next, {"CREATE TABLE public.kiren_future (x int)"}}})));

  const auto older = OpenPgJournal({.Connection = Connection()});
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(older.error().Kind, TJournalErrorKind::NewerSchema);
  EXPECT_NE(older.error().Message.find(VersionText(next)), std::string::npos)
      << older.error().Message;
  EXPECT_NE(older.error().Message.find("обновите программу"), std::string::npos);
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), next);
}

TEST_F(PgJournalTest, SameMajorWithANewerMinorIsReadByTheOlderTool) {
  // A newer minor within the same major is still opened and written by the older tool, and the
  // stored version stays at that newer minor.
  const TPgSchemaVersion minor{Current().Major, Current().Minor + 1};
  ASSERT_TRUE(Open(
      Connection(),
      With({{minor, {"CREATE INDEX kiren_journal_station ON public.kiren_journal (station)"}}})));
  auto older = Open(Connection());
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->Append(CodeWrite("04AA", "1")).ok());
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), minor);  // not taken back
}

TEST_F(PgJournalTest, StationsStartingTogetherCreateTheSchemaOnce) {
  // Four threads open the same empty database at once. All must succeed, and the stored version
  // must end at the current one.
  constexpr int kStations = 4;
  std::vector<std::string> errors(kStations);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s)
    threads.emplace_back([&, s] {
      auto journal = OpenPgJournal({.Connection = Connection()});
      if (!journal.ok())
        errors[s] = journal.error().Message;
    });
  for (auto& t : threads)
    t.join();
  for (const std::string& e : errors)
    EXPECT_EQ(e, "");
  EXPECT_EQ(PgStoredSchemaVersion(Connection()).value(), Current());
}

// ---- Roles and passwords ----------------------------------------------------------------------

TEST(PgJournalSecretsTest, PasswordInTheConnectionStringIsRefusedBeforeConnecting) {
  // No server is needed: the string is refused as it is read.
  const auto journal = OpenPgJournal({.Connection = "host=/nonexistent user=x password=hunter2"});
  ASSERT_FALSE(journal.ok());
  EXPECT_EQ(journal.error().Kind, TJournalErrorKind::BadInput);
  EXPECT_NE(journal.error().Message.find("PGPASSFILE"), std::string::npos);
  // The message points to PGPASSFILE and never echoes the password.
  EXPECT_EQ(journal.error().Message.find("hunter2"), std::string::npos);
}

// The throwaway cluster asks role kiren_pwtest for its password (scripts/pg-test-cluster).
TEST(PgJournalSecretsTest, PasswordComesFromThePasswordFile) {
  KIREN_REQUIRE_PG();
  const std::string password = "pw-" + test::UniqueName("x");
  // The role is created only if it is missing, and it gets a new password on each run.
  ASSERT_EQ(test::AdminExec("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname ="
                            " 'kiren_pwtest') THEN CREATE ROLE kiren_pwtest LOGIN; END IF; END $$"),
            "");
  ASSERT_EQ(test::AdminExec("ALTER ROLE kiren_pwtest PASSWORD '" + password + "'"), "");
  // The test database is owned by that role, so the role can create the register's tables itself.
  TPgTestDatabase db("kiren_pwtest");

  const test::TTempDir folder("kiren-pgpass");
  const std::string dir = folder.Path();
  const std::string passfile = dir + "/pgpass";
  // A pgpass line of host:port:database:user:password, with any host and port but only this test's
  // database.
  std::ofstream(passfile) << "*:*:" << db.Name() << ":kiren_pwtest:" << password << "\n";
  // On Unix, libpq ignores a password file that others can read, hence mode 0600.
  ASSERT_TRUE(test::SetFileMode(passfile, 0600));

  // A passfile keyword added at the end overrides any earlier one in the string.
  const std::string withFile = db.Connection("kiren_pwtest") + " passfile=" + passfile;
  auto journal = OpenPgJournal({.Connection = withFile});
  ASSERT_TRUE(journal.ok()) << journal.error().Message;
  EXPECT_TRUE(journal.value()->Append(CodeWrite("04AA", "1")).ok());
  // The location shown to users must not contain the password.
  EXPECT_EQ(journal.value()->Location().find(password), std::string::npos);

  const auto without =
      OpenPgJournal({.Connection = db.Connection("kiren_pwtest") + " passfile=" + dir + "/none"});
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().Kind, TJournalErrorKind::Unavailable);
}

// Logins that are members of the role owning the database share its tables, and may write
// them directly: each is told so once, when it connects.
TEST(PgJournalSecretsTest, OwnerMembersShareTheTablesAndAreToldTheyCanRewriteThem) {
  KIREN_REQUIRE_PG();
  // The roles are declared before the database, so they are dropped after it. Both station logins
  // are members of the NOLOGIN owner.
  test::TPgTestLogin owner("kiren_owner", "NOLOGIN");
  test::TPgTestLogin st1("kiren_st", "LOGIN IN ROLE " + owner.Name());
  test::TPgTestLogin st2("kiren_st", "LOGIN IN ROLE " + owner.Name());
  TPgTestDatabase db(owner.Name());
  auto first = Open(db.Connection(st1.Name()));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->OpenSeries("s", 1).ok());
  auto second = Open(db.Connection(st2.Name()));
  ASSERT_TRUE(second);
  // The two logins take codes from one series in turn: 1, then 2.
  EXPECT_EQ(second->AllocateCode("s").value(), 1u);
  EXPECT_EQ(first->AllocateCode("s").value(), 2u);
  // The DO block raises unless the series table belongs to the owner role, so an empty result
  // means it does.
  EXPECT_EQ(db.Exec("DO $$ BEGIN IF (SELECT tableowner FROM pg_tables WHERE tablename ="
                    " 'kiren_series') <> '" +
                    owner.Name() + "' THEN RAISE 'owner'; END IF; END $$"),
            "");
  // The second login gets exactly one warning, which tells it that the journal can be rewritten.
  const std::vector<std::string> warnings = second->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("журнал можно переписать"), std::string::npos) << warnings[0];
}

// The roles of the README's setup: an owner role no one logs in as, an administrator's login
// that is a member of it, a station's login in kiren_station only, and a database of the owner.
struct TReadmeRoles {
  // Members are built in declaration order and destroyed in reverse, so the database is dropped
  // before the roles it depends on.
  test::TPgTestLogin Owner{"kiren_owner", "NOLOGIN"};
  test::TPgTestLogin Admin{"kiren_admin", "LOGIN IN ROLE " + Owner.Name()};
  test::TPgStationLogin Station;
  TPgTestDatabase Db{Owner.Name()};
};

// The README's setup: an administrator's login (a member of the owner role) creates the
// register; a station's login, a member of kiren_station only, allocates, appends and spoils
// through the register's functions, reads what the tool reads, and is told nothing.
TEST(PgJournalSecretsTest, StationWithTheStationRoleAllocatesAppendsAndSpoils) {
  KIREN_REQUIRE_PG();
  TReadmeRoles roles;
  auto& [owner, admin, station, db] = roles;
  // A station cannot make the tables, and says who can.
  const auto early = OpenPgJournal({.Connection = db.Connection(station.Name())});
  ASSERT_FALSE(early.ok());
  EXPECT_NE(early.error().Message.find("администратор"), std::string::npos)
      << early.error().Message;

  auto administrator = Open(db.Connection(admin.Name()));
  ASSERT_TRUE(administrator);
  ASSERT_TRUE(administrator->OpenSeries("s", 1).ok());
  // The administrator, a member of the owner, gets the one warning about rewriting the tables. The
  // station, checked next, gets none.
  EXPECT_EQ(administrator->Warnings().size(), 1u);

  auto st = Open(db.Connection(station.Name()));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Warnings().empty());
  // A station may create a new series. For a series that already exists, the first code it passes
  // is ignored.
  EXPECT_EQ(st->OpenSeries("t", 100).value().NextCode, 100u);
  EXPECT_EQ(st->OpenSeries("s", 50).value().NextCode, 1u);  // an existing series stays
  const auto code = st->AllocateCode("s", {.CardUid = "04AA"});
  ASSERT_TRUE(code.ok()) << code.error().Message;
  TJournalRecord row = CodeWrite("04AA", Hex(code.value()));
  row.Series = "s";
  // A fresh request id on the row, so that repeating the same Append returns the same row, as
  // checked below.
  row.Request = NewRequestId();
  const auto id = st->Append(row);
  ASSERT_TRUE(id.ok()) << id.error().Message;
  // Spoiling code 100 of t before it has been allocated is BadInput. Spoiling in a series that
  // does not exist is NotFound.
  EXPECT_EQ(st->MarkSpoiled("t", 100, "x").error().Kind, TJournalErrorKind::BadInput);
  EXPECT_EQ(st->MarkSpoiled("none", 1, "x").error().Kind, TJournalErrorKind::NotFound);
  const auto second = st->AllocateCode("t");
  ASSERT_TRUE(second.ok()) << second.error().Message;
  const auto spoiled = st->MarkSpoiled("t", second.value(), "снята");
  EXPECT_TRUE(spoiled.ok()) << spoiled.error().Message;
  EXPECT_TRUE(st->MarkSpoiled("t", second.value(), "другая").ok());  // once: the first stays
  // The DO block raises unless the stored reason is still the first one given.
  EXPECT_EQ(db.Exec("DO $$ BEGIN IF (SELECT spoiled_reason FROM kiren_code_allocation WHERE"
                    " series = 't') <> 'снята' THEN RAISE 'reason'; END IF; END $$"),
            "");
  EXPECT_EQ(st->SpoiledCodes("t").value(), std::vector<std::uint64_t>{100});
  // CodeWrite's default station is st1, so the attempt shows among st1's open attempts until it is
  // withdrawn.
  const auto attempt = st->RecordAttempt(CodeWrite("04BB", "5"));
  ASSERT_TRUE(attempt.ok()) << attempt.error().Message;
  EXPECT_EQ(st->OpenAttempts("st1").value().size(), 1u);
  EXPECT_TRUE(st->WithdrawAttempt(attempt.value()).ok());
  EXPECT_TRUE(st->OpenAttempts("st1").value().empty());
  // Both allocations are finished, one by its row and one by spoiling, so none is left open.
  EXPECT_TRUE(st->OpenAllocations("st1").value().empty());
  // The code written to card 04AA is found when another card is asked about.
  EXPECT_TRUE(st->FindCodeOnOtherCard(Hex(code.value()), "04BB").value().has_value());
  EXPECT_EQ(st->Append(row).value(), id.value());  // the same request: the same row
  // The administrator's reading sees exactly the station's one row.
  EXPECT_EQ(administrator->Query(Filter("")).value().size(), 1u);

  // The server records who wrote, whatever the row says.
  EXPECT_EQ(db.Exec("DO $$ BEGIN IF (SELECT registered_by FROM kiren_journal) <> '" +
                    station.Name() + "' THEN RAISE 'registered_by'; END IF; END $$"),
            "");
}

// A login without the station role is told what it lacks; a station role made after the
// register gets its rights from the administrator's next run.
TEST(PgJournalSecretsTest, StationRightsComeWithTheStationRoleFromTheAdministratorsRun) {
  KIREN_REQUIRE_PG();
  test::TPgTestLogin stranger("kiren_x");  // before the database, so dropped after it
  TReadmeRoles roles;
  auto& [owner, admin, station, db] = roles;
  ASSERT_TRUE(Open(db.Connection(admin.Name())));
  // A login in no station role is refused, and its message names the station role it lacks.
  const auto refused = OpenPgJournal({.Connection = db.Connection(stranger.Name())});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().Message.find("роль kiren_station"), std::string::npos)
      << refused.error().Message;

  // As if the role had been made after the register: it has no rights, until the next run.
  ASSERT_EQ(
      db.Exec("REVOKE ALL ON FUNCTION " + std::string(kPgStationProbe) + " FROM kiren_station"),
      "");
  EXPECT_FALSE(OpenPgJournal({.Connection = db.Connection(station.Name())}).ok());
  ASSERT_TRUE(Open(db.Connection(admin.Name())));
  auto st = Open(db.Connection(station.Name()));
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->OpenSeries("s", 1).ok());
  EXPECT_EQ(st->AllocateCode("s").value(), 1u);
}

// An administrator migrates a register of schema 2.0 that stations used with the earlier
// README's row rights: the rows stay, those rights go, and its stations work through the
// functions. Until then a station's tool refuses and leaves the register as it is.
TEST(PgJournalSecretsTest, AdministratorMigratesARegisterOfSchemaTwo) {
  KIREN_REQUIRE_PG();
  TReadmeRoles roles;
  auto& [owner, admin, station, db] = roles;
  // The first two migrations give schema 2.0. Each statement runs as the owner role so that the
  // tables belong to it, and the rows below are added as the superuser.
  const std::vector<TPgMigration> two(PgJournalMigrations().begin(),
                                      PgJournalMigrations().begin() + 2);
  ASSERT_EQ(two.back().To, (TPgSchemaVersion{2, 0}));
  for (const TPgMigration& step : two)
    for (const std::string& sql : step.Statements)
      ASSERT_EQ(test::ExecIn(db.Connection(), "SET ROLE " + owner.Name() + "; " + sql), "") << sql;
  // The version rows, a series whose next code is 12, codes 10 and 11 taken by st1, and the
  // journal row for code 10, followed by the direct table grants of the earlier README.
  for (const char* sql : {
           "INSERT INTO kiren_schema_version (major, minor, applied_by) VALUES (1, 0, 'd'),"
           " (2, 0, 'd')",
           "INSERT INTO kiren_series (name, next_code, created_by) VALUES ('main', 12, 'd')",
           "INSERT INTO kiren_code_allocation (series, code, station, request, pid, card_uid)"
           " VALUES ('main', 10, 'st1', 'r10', NULL, 'AA01'), ('main', 11, 'st1', 'r11', NULL,"
           " 'AA02')",
           "INSERT INTO kiren_journal (request, time_utc, time_local, station, login,"
           " reader_port, firmware, card_uid, card_type, operation, block_no, code_offset,"
           " code_size, code_hex, code_dec, layout, emitent, emission, result_code,"
           " result_text, verify, series) VALUES ('j1', '2026-12-11T10:00:00Z',"
           " '2026-12-11T13:00:00.000+03:00', 'st1', 'op', 'p', '4.2', 'AA01', 'Mifare 1K',"
           " 'card_code_write', 4, 0, 5, 'A', '10', '', NULL, NULL, 0, 'ok', 'verified', 'main')",
           // The earlier README's grants.
           "GRANT SELECT ON kiren_schema_version TO kiren_station",
           "GRANT SELECT, INSERT, UPDATE (request) ON kiren_journal TO kiren_station",
           "GRANT USAGE ON SEQUENCE kiren_journal_id_seq TO kiren_station",
           "GRANT SELECT, INSERT, UPDATE (next_code) ON kiren_series TO kiren_station",
           "GRANT SELECT, INSERT, UPDATE (spoiled_at, spoiled_reason) ON kiren_code_allocation"
           " TO kiren_station",
           "GRANT SELECT, INSERT, UPDATE (withdrawn) ON kiren_write_attempt TO kiren_station",
       })
    ASSERT_EQ(db.Exec(sql), "") << sql;

  // The station's tool finds 2.0 and refuses, naming the version and pointing to the
  // administrator, and the stored version stays at 2.0.
  const auto early = OpenPgJournal({.Connection = db.Connection(station.Name())});
  ASSERT_FALSE(early.ok());
  EXPECT_NE(early.error().Message.find("2.0"), std::string::npos) << early.error().Message;
  EXPECT_NE(early.error().Message.find("администратор"), std::string::npos);
  EXPECT_EQ(PgStoredSchemaVersion(db.Connection()).value(), (TPgSchemaVersion{2, 0}));

  // The administrator's open migrates the register to the current version.
  ASSERT_TRUE(Open(db.Connection(admin.Name())));
  EXPECT_EQ(PgStoredSchemaVersion(db.Connection()).value(), Current());

  auto st = Open(db.Connection(station.Name()));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Warnings().empty());
  const auto rows = st->Query(Filter(""));
  ASSERT_TRUE(rows.ok()) << rows.error().Message;
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].CodeDec, "10");
  // 11 was taken before the migration and never finished: the station may still finish it.
  ASSERT_EQ(st->OpenAllocations("st1").value().size(), 1u);
  EXPECT_TRUE(st->MarkSpoiled("main", 11, "снята").ok());
  // The old register's next code was 12, so allocation resumes there.
  EXPECT_EQ(st->AllocateCode("main").value(), 12u);
  EXPECT_TRUE(st->Append(CodeWrite("AA03", "C")).ok());
  const std::string asStation = db.Connection(station.Name());
  // After the migration the station's direct writes fail: neither this update nor the insert below
  // returns an empty message.
  EXPECT_NE(test::ExecIn(asStation, "UPDATE public.kiren_series SET next_code = 0"), "");
  EXPECT_NE(test::ExecIn(asStation,
                         "INSERT INTO public.kiren_journal (request, time_utc, time_local,"
                         " station, login, reader_port, firmware, card_uid, card_type,"
                         " operation, code_hex, code_dec, layout, result_code,"
                         " result_text, verify) SELECT 'x', time_utc, time_local,"
                         " station, login, reader_port, firmware, card_uid, card_type,"
                         " operation, code_hex, code_dec, layout, result_code,"
                         " result_text, verify FROM public.kiren_journal LIMIT 1"),
            "");
}

}  // namespace
}  // namespace kiren
