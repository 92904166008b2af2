#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "journal_fixture.h"

// A journal file's rows survive its writer being killed: fork and SIGKILL, so Linux only.
namespace kiren::test {
namespace {

using SqliteJournalKill = JournalFixture;

// A process killed while it appends leaves every row it reported as committed.
TEST_F(SqliteJournalKill, KillDuringAppendsKeepsEveryCommittedRow) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto journal = OpenSqliteJournal(fPath);
    if (!journal)
      ::_exit(2);
    for (int i = 0;; ++i) {
      TJournalRecord r = CodeWrite("AA" + std::to_string(i), std::to_string(i), i);
      const auto id = journal.value()->Append(r);
      if (!id)
        ::_exit(3);
      const std::int64_t value = id.value();
      if (::write(fds[1], &value, sizeof value) != sizeof value)
        ::_exit(4);
    }
  }
  ::close(fds[1]);
  std::vector<std::int64_t> reported;
  std::int64_t id = 0;
  while (reported.size() < 60 && ::read(fds[0], &id, sizeof id) == sizeof id)
    reported.push_back(id);
  ::kill(child, SIGKILL);
  // Rows the child reported between our last read and the kill count too.
  while (::read(fds[0], &id, sizeof id) == sizeof id)
    reported.push_back(id);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
  ASSERT_GE(reported.size(), 60u);

  auto journal = Open();
  ASSERT_TRUE(journal);
  const auto rows = journal->Query({});
  ASSERT_TRUE(rows) << rows.error().Message;
  std::set<std::int64_t> stored;
  for (const auto& r : rows.value())
    stored.insert(r.Id);
  for (const auto reportedId : reported)
    EXPECT_TRUE(stored.count(reportedId)) << "row " << reportedId << " lost";
  // And the journal still takes rows.
  EXPECT_TRUE(journal->Append(CodeWrite("BB", "1", 0)));
}

}  // namespace
}  // namespace kiren::test
