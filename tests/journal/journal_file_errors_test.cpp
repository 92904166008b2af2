#include "journal_fixture.h"

// What the operator is told about a journal file that cannot be used as it is, on every system.
namespace kiren::test {
namespace {

using JournalFiles = JournalFixture;

TEST_F(JournalFiles, DamagedFilesGiveAClearMessage) {
  // A journal with rows, cut short or overwritten in the middle.
  {
    auto journal = Open();
    ASSERT_TRUE(journal);
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(journal->Append(CodeWrite("AA" + std::to_string(i), std::to_string(i), i)));
  }
  const std::string good = ReadFile(fPath);
  ASSERT_GT(good.size(), 8192u);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"text file", "это не база данных, а просто текст\n"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"overwritten inside", good.substr(0, 4096) + std::string(4096, '\x5A') + good.substr(8192)},
      {"header only", good.substr(0, 100)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(fPath + "-wal");
    std::filesystem::remove(fPath + "-shm");
    WriteFile(fPath, c.content);
    const auto journal = OpenSqliteJournal(fPath);
    ASSERT_FALSE(journal) << c.name;
    EXPECT_EQ(journal.error().Kind, TJournalErrorKind::Corrupt) << c.name;
    EXPECT_NE(journal.error().Message.find("повреждён"), std::string::npos)
        << c.name << ": " << journal.error().Message;
  }
}

TEST_F(JournalFiles, LockedJournalGivesAClearMessage) {
  ASSERT_TRUE(Open());
  // Another program holds the file for itself.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(fPath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                         " INSERT INTO series VALUES ('x', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto journal = OpenSqliteJournal(fPath);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error().Kind, TJournalErrorKind::Locked);
  EXPECT_NE(journal.error().Message.find("занят другой программой"), std::string::npos)
      << journal.error().Message;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(Open());
}

TEST_F(JournalFiles, AppendToABusyJournalFailsWithAClearMessage) {
  auto journal = Open();
  ASSERT_TRUE(journal);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(fPath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto id = journal->Append(CodeWrite("AA01", "1", 0));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Kind, TJournalErrorKind::Locked) << id.error().Message;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(journal->Append(CodeWrite("AA01", "1", 0)));
}

TEST_F(JournalFiles, AFolderInItsPlaceIsRefused) {
  std::filesystem::create_directory(fRoot + "folder.sqlite3");
  const auto folder = OpenSqliteJournal(fRoot + "folder.sqlite3");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Kind, TJournalErrorKind::CannotOpen);
  EXPECT_NE(folder.error().Message.find("не является обычным файлом"), std::string::npos);
}

// A plain file where the journal's folder should be: the message carries the system's reason
// as one sentence, with no full stop of the system's own text left inside its brackets.
TEST_F(JournalFiles, AFileInPlaceOfItsFolderSaysWhy) {
  WriteFile(fRoot + "plain", "not a folder");
  const auto journal = OpenSqliteJournal(fRoot + "plain/journal.sqlite3");
  ASSERT_FALSE(journal);
  const std::string& message = journal.error().Message;
  EXPECT_EQ(journal.error().Kind, TJournalErrorKind::CannotOpen) << message;
  const auto open = message.find(" (");
  ASSERT_NE(open, std::string::npos) << message;
  ASSERT_GE(message.size(), open + 5) << message;
  EXPECT_EQ(message.substr(message.size() - 2), ").") << message;
  const char last = message[message.size() - 3];
  EXPECT_NE(last, '.') << message;
  EXPECT_NE(last, ' ') << message;
  EXPECT_NE(last, '\n') << message;
}

// A journal file marked read-only (on Windows: its read-only attribute) is reported as such
// before SQLite is asked to write it.
TEST_F(JournalFiles, ReadOnlyFileGivesAClearMessage) {
  ASSERT_TRUE(Open());
  namespace fs = std::filesystem;
  fs::permissions(fPath, fs::perms::owner_read, fs::perm_options::replace);
  if (std::ofstream(fPath, std::ios::app)) {
    fs::permissions(fPath, fs::perms::owner_read | fs::perms::owner_write);
    GTEST_SKIP() << "this user may write any file (the Linux-only suite covers it)";
  }
  const auto journal = OpenSqliteJournal(fPath);
  fs::permissions(fPath, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error().Kind, TJournalErrorKind::ReadOnly) << journal.error().Message;
  EXPECT_TRUE(Open());
}

}  // namespace
}  // namespace kiren::test
