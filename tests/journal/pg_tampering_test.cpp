// A station's login trying to rewrite the shared register by hand (psql, say), around the tool:
// the server refuses every attempt, and the register reads as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/pg_handle.h"
#include "journal/pg_journal.h"
#include "journal_rows.h"
#include "pg_fixture.h"

namespace kiren {
namespace {

using namespace std::chrono_literals;
using test::ExecIn;

// kiren_append's arguments after the request: a card-code write of code 1 on card AUid at
// AMs milliseconds since 1970 (local time ALocal).
std::string AppendArgs(const std::string& AMs, const std::string& ALocal, const std::string& AUid) {
  // Only the time and UID vary. Every other field is fixed, with both code strings '1', so a case
  // aimed at a different field (decimal code, future time, mismatched local time) writes its call
  // out in full.
  return AMs + ", '" + ALocal + "', 'desk-b', 'op', '/dev/ttyACM0', '4.2', '" + AUid +
         "', 'Mifare 1K', 'card_code_write', 4, 0, 5, '1', '1', '', NULL, NULL, 0, 'ok',"
         " 'verified', '', ''";
}
// These two constants describe the same instant: 1765000000123 ms after 1970 is
// 2025-12-06T05:46:40.123 UTC. A case built from them differs from a valid append only in the
// field that case changes.
constexpr const char* kMs = "1765000000123";
constexpr const char* kLocal = "2025-12-06T05:46:40.123+00:00";

// Each test gets fresh logins and its own database, so the shared register starts from the same
// state in every test.
class PgTamperingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIREN_REQUIRE_PG();
    // The owner role cannot log in. The admin reaches its rights only through membership, so the
    // stations never act as the owner.
    fOwner = std::make_unique<test::TPgTestLogin>("kiren_owner", "NOLOGIN");
    fAdmin = std::make_unique<test::TPgTestLogin>("kiren_admin", "LOGIN IN ROLE " + fOwner->Name());
    fMallory = std::make_unique<test::TPgStationLogin>();
    fOther = std::make_unique<test::TPgStationLogin>();
    // The database belongs to the owner role created above, not to either station.
    fDb = std::make_unique<test::TPgTestDatabase>(fOwner->Name());
    // The station may create schemas in the database: it must still not shadow the register.
    ASSERT_EQ(fDb->Exec("GRANT CREATE ON DATABASE " + fDb->Name() + " TO " + fMallory->Name()), "");
    // The admin opens the journal first, before any station connects.
    ASSERT_TRUE(OpenPgJournal({.Connection = fDb->Connection(fAdmin->Name())}).ok());

    // The other station: series s from 100, code 100 on its card, an attempt left open.
    auto other = OpenPgJournal({.Connection = fDb->Connection(fOther->Name())});
    ASSERT_TRUE(other.ok()) << other.error().Message;
    IJournal& journal = *other.value();
    // The other station's state: series s starts at 100, and code 100 is taken for card 04BB and
    // journaled. Code 101 is then taken and spoiled, and an attempt on 04CC stays open. This
    // leaves next_code at 102, which the tests below check.
    ASSERT_TRUE(journal.OpenSeries("s", 100).ok());
    ASSERT_EQ(journal.AllocateCode("s", {.CardUid = "04BB"}).value(), 100u);
    // The row records code 100, given in hex as 64, so it matches the code just allocated.
    TJournalRecord row =
        test::CodeWriteRow("04BB", "64", std::chrono::system_clock::now(), "desk-b");
    row.Series = "s";
    ASSERT_TRUE(journal.Append(row).ok());
    ASSERT_EQ(journal.AllocateCode("s").value(), 101u);
    ASSERT_TRUE(journal.MarkSpoiled("s", 101, "снята").ok());
    ASSERT_TRUE(journal.RecordAttempt(test::CodeWriteRow("04CC", "7", {}, "desk-b")).ok());
    // The baseline that the tampering test compares against once every case has run.
    fSnapshot = Snapshot();
  }
  // Objects are released in reverse order of creation. The database goes before the logins that
  // own or use it, and the owner role goes last because the admin is a member of it.
  void TearDown() override {
    fDb.reset();
    fOther.reset();
    fMallory.reset();
    fAdmin.reset();
    fOwner.reset();
  }

  // Everything the register holds, as text.
  std::string Snapshot() const {
    // Joins every table into one string, with journal rows ordered by id and allocations by code.
    // It includes registered_by, committed_at, spoiled fields and the count of schema-version
    // rows, so a change to any of them alters the text.
    return Scalar(
        "SELECT concat_ws('|', (SELECT string_agg(concat_ws(',', id, request, time_utc, station,"
        " card_uid, code_hex, committed_at, registered_by), ';' ORDER BY id) FROM"
        " kiren_journal), (SELECT string_agg(concat_ws(',', name, next_code), ';') FROM"
        " kiren_series), (SELECT string_agg(concat_ws(',', series, code, station, request,"
        " spoiled_at, spoiled_reason, registered_by), ';' ORDER BY code) FROM"
        " kiren_code_allocation), (SELECT string_agg(concat_ws(',', request, withdrawn,"
        " registered_by), ';') FROM kiren_write_attempt), (SELECT count(*) FROM"
        " kiren_schema_version))");
  }
  // Connects afresh on each call. Anything other than exactly one row yields "error: …" text
  // instead of a value, so a failed query shows up as an unequal comparison.
  std::string Scalar(const std::string& ASql) const {
    TPgConn conn(PQconnectdb(fDb->Connection().c_str()));
    TPgResult r = PgExec(conn.get(), ASql);
    return r.Ok() && r.Rows() == 1 ? r.Text(0, 0) : "error: " + r.ErrorText();
  }
  // Looks up a request id that the other station registered, so the cases can reuse its own ids
  // against it.
  std::string OtherRequest(const char* ATable) const {
    return Scalar(std::string("SELECT request FROM ") + ATable + " WHERE registered_by = '" +
                  fOther->Name() + "' LIMIT 1");
  }

  // The fixtures are held by pointer so that TearDown fixes the order in which they are released.
  std::unique_ptr<test::TPgTestLogin> fOwner, fAdmin;
  std::unique_ptr<test::TPgStationLogin> fMallory, fOther;
  std::unique_ptr<test::TPgTestDatabase> fDb;
  std::string fSnapshot;
};

TEST_F(PgTamperingTest, EveryAttemptOfAStationLoginIsRefusedByTheServer) {
  const std::string otherRow = OtherRequest("kiren_journal");
  const std::string otherCode = OtherRequest("kiren_code_allocation");
  const std::string otherAttempt = OtherRequest("kiren_write_attempt");
  // The current time in milliseconds. The local-time case uses it so that its only fault is a
  // local time naming another moment.
  const std::string now = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  struct TCase {
    const char* What;
    std::string Sql;
  };
  // Each case is one statement run as the station login Mallory. Every one must fail: direct
  // writes to the tables, DDL on the register, and calls to the register's functions with forged,
  // foreign or inconsistent arguments.
  const std::vector<TCase> cases = {
      {"delete the rows", "DELETE FROM public.kiren_journal"},
      {"empty the table", "TRUNCATE public.kiren_journal"},
      {"change a row", "UPDATE public.kiren_journal SET card_uid = 'FF'"},
      {"change a row's request", "UPDATE public.kiren_journal SET request = 'x'"},
      {"lower next_code", "UPDATE public.kiren_series SET next_code = 0"},
      {"lower next_code through a new series",
       "INSERT INTO public.kiren_series (name, next_code, created_by) VALUES ('s', 0, 'x')"
       " ON CONFLICT (name) DO UPDATE SET next_code = 0"},
      {"clear spoiled_at of another station's code",
       "UPDATE public.kiren_code_allocation SET spoiled_at = NULL"},
      {"set spoiled_at of another station's code",
       "UPDATE public.kiren_code_allocation SET spoiled_at = now() WHERE code = 100"},
      {"spoil another station's code through the function",
       "SELECT public.kiren_mark_spoiled('s', 100, 'x', 'r-spoil', 'desk-b', 1)"},
      {"reopen a withdrawn attempt", "UPDATE public.kiren_write_attempt SET withdrawn = false"},
      {"withdraw another station's attempt",
       "SELECT public.kiren_withdraw_attempt('" + otherAttempt + "')"},
      {"insert a row under another station's name with an explicit id and time",
       "INSERT INTO public.kiren_journal SELECT * FROM public.kiren_journal"},
      {"insert a row with an explicit id",
       "INSERT INTO public.kiren_journal (id, request, time_utc, time_local, station, login,"
       " reader_port, firmware, card_uid, card_type, operation, code_hex, code_dec, layout,"
       " result_code, result_text, verify, committed_at, registered_by) VALUES (99, 'r99',"
       " '2020-01-01Z', '2020-01-01T00:00:00.000+00:00', 'desk-b', 'op', 'p', '4.2', '04BB',"
       " 'Mifare 1K', 'card_code_write', '1', '1', '', 0, 'ok', 'verified', '2020-01-01Z', '" +
           fOther->Name() + "')"},
      {"take a code by hand",
       "INSERT INTO public.kiren_code_allocation (series, code, station, request) VALUES"
       " ('s', 500, 'desk-b', 'r500')"},
      {"append a row dated in the future",
       "SELECT public.kiren_append('r-future', 4102444800000, '2100-01-01T00:00:00.000+00:00',"
       " 'desk-b', 'op', 'p', '4.2', '04AA', 'Mifare 1K', 'card_code_write', 4, 0, 5, '1', '1',"
       " '', NULL, NULL, 0, 'ok', 'verified', '', '')"},
      {"append a row whose local time is another moment",
       "SELECT public.kiren_append('r-local', " + now +
           ", '2020-01-01T00:00:00.000+00:00', 'desk-b', 'op', 'p', '4.2', '04AA',"
           " 'Mifare 1K', 'card_code_write', 4, 0, 5, '1', '1', '', NULL, NULL, 0, 'ok',"
           " 'verified', '', '')"},
      {"append a row with a UID of another form",
       "SELECT public.kiren_append('r-uid', " + AppendArgs(kMs, kLocal, "<b>04</b>") + ")"},
      {"append a row whose decimal code is not its code",
       "SELECT public.kiren_append('r-dec', " + std::string(kMs) + ", '" + kLocal +
           "', 'desk-b', 'op', 'p', '4.2', '04AA', 'Mifare 1K', 'card_code_write', 4, 0, 5,"
           " 'A', '11', '', NULL, NULL, 0, 'ok', 'verified', '', '')"},
      {"append under another station's request",
       "SELECT public.kiren_append('" + otherRow + "', " + AppendArgs(kMs, kLocal, "04AA") + ")"},
      {"finish another station's attempt", "SELECT public.kiren_append('" + otherAttempt + "', " +
                                               AppendArgs(kMs, kLocal, "04AA") + ")"},
      {"take another station's code by its request",
       "SELECT public.kiren_allocate_code('s', '" + otherCode + "', 'desk-b', 1, '')"},
      {"drop a table", "DROP TABLE public.kiren_journal"},
      {"alter a table", "ALTER TABLE public.kiren_series DROP CONSTRAINT kiren_series_pkey"},
      {"replace a function",
       "CREATE OR REPLACE FUNCTION public.kiren_withdraw_attempt(p_request text) RETURNS void"
       " LANGUAGE sql AS 'SELECT NULL'"},
      {"drop a function", "DROP FUNCTION public.kiren_withdraw_attempt(text)"},
      {"add a table to the register's schema", "CREATE TABLE public.kiren_extra (x int)"},
      {"change the schema version", "DELETE FROM public.kiren_schema_version"},
      {"call the row check directly",
       "SELECT public.kiren_check_row(" + AppendArgs(kMs, kLocal, "04AA") + ")"},
  };
  // Every case connects as Mallory, a station login that also holds CREATE on the database.
  const std::string mallory = fDb->Connection(fMallory->Name());
  for (const TCase& c : cases) {
    // Each in a transaction rolled back, so that one that went through would not hide another.
    const std::string error = ExecIn(mallory, "BEGIN; " + c.Sql + "; ROLLBACK");
    // ExecIn returns an empty string on success, so any non-empty text means the server refused
    // the statement.
    EXPECT_NE(error, "") << c.What << ": " << c.Sql;
    // This separate ROLLBACK ends a transaction that a failed statement may have left open. Its
    // result is ignored.
    ExecIn(mallory, "ROLLBACK");
  }
  // The equal snapshot shows that no case changed anything that stayed.
  EXPECT_EQ(Snapshot(), fSnapshot);

  // What the station may do leaves others' records alone: opening a series again does not move
  // it, and its rows are recorded under its own login whatever station name they give.
  ASSERT_EQ(ExecIn(mallory, "SELECT public.kiren_open_series('s', 0, 'desk-b')"), "");
  // 102 is the value left after codes 100 and 101 were taken in SetUp.
  EXPECT_EQ(Scalar("SELECT next_code FROM kiren_series WHERE name = 's'"), "102");
  // A well-formed append that names station desk-b is accepted from Mallory.
  ASSERT_EQ(ExecIn(mallory,
                   "SELECT public.kiren_append('r-own', " + AppendArgs(kMs, kLocal, "04AA") + ")"),
            "");
  // The server records the row under the caller's login, not under the station name the row gives.
  EXPECT_EQ(Scalar("SELECT registered_by FROM kiren_journal WHERE request = 'r-own'"),
            fMallory->Name());
  // The server sets committed_at itself. It is within the last hour even though the row's own
  // time, kMs, lies in 2025.
  EXPECT_EQ(Scalar("SELECT (committed_at > now() - interval '1 hour')::text FROM kiren_journal"
                   " WHERE request = 'r-own'"),
            "true");
}

// A schema named after the station's login comes first on PostgreSQL's default search path:
// the tool still reads (and writes) the register itself.
TEST_F(PgTamperingTest, ATableShadowingTheRegisterIsNotRead) {
  // A schema named after the login itself, where a session looks first under PostgreSQL's default
  // search path.
  const std::string mallory = fDb->Connection(fMallory->Name());
  const std::string schema = fMallory->Name();
  // Shadow copies of the journal and series tables with the same columns and constraints. The
  // shadow series s has next_code 0, so reading it would show up below.
  ASSERT_EQ(ExecIn(mallory, "CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
                                ".kiren_journal (LIKE public.kiren_journal INCLUDING ALL);"
                                " CREATE TABLE " +
                                schema +
                                ".kiren_series (LIKE public.kiren_series INCLUDING ALL);"
                                " INSERT INTO " +
                                schema + ".kiren_series VALUES ('s', 0, now(), 'x')"),
            "");
  // The journal is opened as the same login that owns the shadow tables.
  auto journal = OpenPgJournal({.Connection = mallory});
  ASSERT_TRUE(journal.ok()) << journal.error().Message;
  const auto rows = journal.value()->Query({});
  ASSERT_TRUE(rows.ok()) << rows.error().Message;
  // The single row is the other station's 04BB from SetUp, which exists only in the register, so
  // the query skipped the empty shadow table.
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].CardUid, "04BB");
  // 102 comes from the register's series. The shadow series would have given 0.
  EXPECT_EQ(journal.value()->AllocateCode("s").value(), 102u);
  // Nothing landed in the shadow journal.
  EXPECT_EQ(Scalar("SELECT count(*) FROM " + schema + ".kiren_journal"), "0");
}

}  // namespace
}  // namespace kiren
