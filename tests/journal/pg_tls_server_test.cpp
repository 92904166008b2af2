// The register over the test server's TLS listener: verified (sslmode=verify-full) with the
// cluster's own certificate authority, the station's password from its password file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "journal/pg_journal.h"
#include "journal_rows.h"
#include "pg_fixture.h"

namespace kiren {
namespace {

TEST(PgTlsServerTest, VerifiedTlsConnectsAsAStation) {
  KIREN_REQUIRE_PG_TLS(tls);
  test::TPgTestDatabase db;
  test::CreateRegister(db);
  const std::string connection = tls + " dbname=" + db.Name();
  auto journal = OpenPgJournal({.Connection = connection});
  ASSERT_TRUE(journal.ok()) << journal.error().Message;
  EXPECT_TRUE(journal.value()->Warnings().empty());
  ASSERT_TRUE(journal.value()->OpenSeries("s", 1).ok());
  EXPECT_EQ(journal.value()->AllocateCode("s").value(), 1u);
  EXPECT_TRUE(journal.value()
                  ->Append(test::CodeWriteRow("04AA", "1", std::chrono::system_clock::now()))
                  .ok());
  EXPECT_EQ(db.Exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_ssl s JOIN"
                    " pg_stat_activity a USING (pid) WHERE s.ssl AND a.usename ="
                    " 'kiren_tls_station') THEN RAISE 'no TLS'; END IF; END $$"),
            "");
}

}  // namespace
}  // namespace kiren
