// The window at start: a code a killed run of this station took and never finished is
// journaled with an unknown result and said once in the status bar.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest/QtTest>

#include "journal/sqlite_journal.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

using TWindowRecovery = TWindowTest;

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(TWindowRecovery, UnfinishedWriteOfAKilledRunIsJournaledAndSaidOnce) {
  {
    auto journal = OpenSqliteJournal(JournalPath().toStdString());
    ASSERT_TRUE(journal.ok()) << journal.error().Message;
    ASSERT_TRUE(journal.value()->OpenSeries("main", 100));
    ASSERT_TRUE(journal.value()->AllocateCode("main", {.CardUid = "77000001"}));
  }
  // As a run killed in the middle of the card's write leaves it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(JournalPath().toUtf8().constData(), &db), SQLITE_OK);
  const std::string sql = "UPDATE code_allocation SET pid = " + std::to_string(EndedProcess());
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  CreateWindow();
  ASSERT_NE(Window->Journal(), nullptr);
  EXPECT_TRUE(StatusText().startsWith(QStringLiteral(
      "Запись кода 100 серии «main» (карта UID 77000001) прервана остановкой программы")))
      << StatusText().toStdString();
  EXPECT_EQ(StatusColor(), TStatusInformer::kErrorColor);
  const auto rows = Window->Journal()->Query({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].CardUid, "77000001");
  EXPECT_EQ(rows.value()[0].CodeDec, "100");
  EXPECT_EQ(rows.value()[0].Series, "main");
  EXPECT_EQ(rows.value()[0].Verify, TCheckOutcome::NotChecked);
  EXPECT_NE(rows.value()[0].ResultText.find("результат операции неизвестен"), std::string::npos);

  // The next start has nothing to say but which journal is in use.
  Window.reset();
  CreateWindow();
  EXPECT_TRUE(StatusText().startsWith(QStringLiteral("Журнал выдачи: ")))
      << StatusText().toStdString();
  EXPECT_NE(StatusColor(), TStatusInformer::kErrorColor);
  EXPECT_EQ(Window->Journal()->Query({}).value().size(), 1u);
}

}  // namespace
}  // namespace kiren::test
