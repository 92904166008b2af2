// The PostgreSQL register's suites against a real server: each test's own database, and the
// rows and connections they use.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "journal/pg_journal.h"
#include "journal_rows.h"
#include "pg_fixture.h"

namespace kiren {

// Opens the PostgreSQL register with these extra migrations. A failure is recorded as a non-fatal
// test failure with its message and returns null, so callers ASSERT on the pointer.
inline std::unique_ptr<IJournal> Open(const std::string& AConnection,
                                      std::vector<TPgMigration> AMigrations = {}) {
  auto journal = OpenPgJournal({.Connection = AConnection, .Migrations = std::move(AMigrations)});
  EXPECT_TRUE(journal.ok()) << journal.error().Message;
  return journal.ok() ? std::move(journal).value() : nullptr;
}

// A code-write row at a fixed instant, so rows read back can be compared with what was written.
inline TJournalRecord CodeWrite(const std::string& AUid, const std::string& ACodeHex,
                                const std::string& AStation = "st1") {
  return test::CodeWriteRow(
      AUid, ACodeHex,
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123)),
      AStation);
}

// Uppercase hex with no prefix or leading zeros. 24 bytes holds the 16 digits of any 64-bit value
// plus the terminator.
inline std::string Hex(std::uint64_t ACode) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(ACode));
  return text;
}

class PgJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here stops the test before fDb is made, and gtest then runs no test body, so every
    // test body can rely on fDb being set.
    KIREN_REQUIRE_PG();
    fDb = std::make_unique<test::TPgTestDatabase>();
  }
  std::string Connection() const { return fDb->Connection(); }

  std::unique_ptr<test::TPgTestDatabase> fDb;
};

}  // namespace kiren
