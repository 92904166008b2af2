// The rules of the log files that hold on every system: a name someone else took is neither
// followed nor appended to, the logger's own file is continued, and only old logs the logger
// named itself are deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "logging/common_logger.h"
#include "logging/log_retention.h"
#include "logging/program_dir.h"

namespace kiren {
namespace {

namespace fs = std::filesystem;
using test::LogFixture;

constexpr const char* kFirstName = "dbg_2019.07.09_11.41.05.txt";

fs::path PathOf(const std::string& AUtf8) {
  return fs::path(std::u8string(AUtf8.begin(), AUtf8.end()));
}

// Sets the last write of APath to ADaysAgo days before now. Folders are dated where the
// system lets them be (Windows' C runtime does not), files always.
void SetAge(const std::string& APath, int ADaysAgo) {
  std::error_code ec;
  fs::last_write_time(PathOf(APath),
                      fs::file_time_type::clock::now() - std::chrono::hours(24) * ADaysAgo, ec);
  if (!fs::is_directory(PathOf(APath))) {
    ASSERT_FALSE(ec) << APath << ": " << ec.message();
  }
}

TEST_F(LogFixture, TakenNamesAreNotAppendedToAndTheOwnFileIsContinued) {
  const struct {
    const char* Name;
    bool Folder;  // a folder has the name, else a file someone wrote
    int Taken;    // names taken before the logger's
  } cases[] = {
      {"file", false, 1},
      {"folder", true, 1},
      {"two files", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fRoot + c.Name + "/";
    fs::create_directory(PathOf(dir));
    for (int i = 0; i < c.Taken; ++i) {
      const std::string name =
          i == 0 ? kFirstName : "dbg_2019.07.09_11.41.05_" + std::to_string(i) + ".txt";
      if (c.Folder)
        fs::create_directory(PathOf(dir + name));
      else
        WriteFile(dir + name, "planted\n");
    }
    const auto before = Names(dir);
    auto log = TCommonLogger::Create(dir, "dbg_", true, Clock());
    log->AddStrSimple("secret");
    ASSERT_TRUE(log->IsOpened()) << log->GetLastOpenError();
    log->Close();
    log->AddStrSimple("again");  // reopened in the same second: its own file, continued
    log->Close();

    const std::string expected = "dbg_2019.07.09_11.41.05_" + std::to_string(c.Taken) + ".txt";
    auto after = Names(dir);
    for (const auto& name : before)
      EXPECT_EQ(after.erase(name), 1u) << name;
    EXPECT_EQ(after, std::set<std::string>{expected});
    EXPECT_EQ(ReadCp1251(dir + expected), "secret\r\nagain\r\n");
    if (!c.Folder) {
      EXPECT_EQ(ReadCp1251(dir + kFirstName), "planted\n");
    }
  }
}

TEST_F(LogFixture, RetentionDeletesOldLogsOfTheLoggerAlone) {
  const std::string dir = fRoot + "Logs/";
  fs::create_directory(PathOf(dir));
  const struct {
    const char* Name;
    int DaysAgo;
    bool Deleted;
    bool Folder = false;
  } entries[] = {
      {"dbg_2019.01.01_10.00.00.txt", 31, true},
      {"dbg_2019.01.01_10.00.00_3.txt", 400, true},
      {"dbg_2019.01.02_10.00.00.txt", 29, false},  // the age is the file's, not the name's
      {"dbg_2019.01.04_10.00.00.log", 400, false},
      {"dbg_notes.txt", 400, false},
      {"other_2019.01.01_10.00.00.txt", 400, false},
      {"dbg_2019.01.06_10.00.00.txt", 400, false, true},
  };
  std::set<std::string> kept;
  int deleted = 0;
  for (const auto& e : entries) {
    if (e.Folder)
      fs::create_directory(PathOf(dir + e.Name));
    else
      WriteFile(dir + e.Name, "x");
    SetAge(dir + e.Name, e.DaysAgo);
    e.Deleted ? ++deleted : static_cast<int>(kept.insert(e.Name).second);
  }
  const auto pruned = PruneOldLogs(dir, "dbg_", 30, std::chrono::system_clock::now());
  EXPECT_EQ(pruned.FolderProblem, "");
  EXPECT_TRUE(pruned.Failures.empty());
  EXPECT_EQ(pruned.Deleted, deleted);
  EXPECT_EQ(Names(dir), kept);

  const auto missing =
      PruneOldLogs(fRoot + "missing", "dbg_", 30, std::chrono::system_clock::now());
  EXPECT_EQ(missing.FolderProblem, "");
  EXPECT_FALSE(fs::exists(PathOf(fRoot + "missing")));
}

// Folder and file names are UTF-8 in the program, also where the system's own are UTF-16.
TEST_F(LogFixture, LogsInAFolderWithACyrillicNameAreMadeAndContinued) {
  const std::string dir = fRoot + "Журналы обмена/";
  auto log = TCommonLogger::Create(dir, "обмен_", true, Clock());
  log->AddStrSimple("первая");
  ASSERT_TRUE(log->IsOpened()) << log->GetLastOpenError();
  log->Close();
  SetTime(2019, 7, 9, 11, 42, 0, 0);  // a later start would make a new file
  auto next = TCommonLogger::Create(dir, "обмен_", true, Clock());
  next->SetContinuePrevFile(true);
  next->AddStrSimple("вторая");
  next->Close();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PathOf(dir))) {
    const std::u8string name = e.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  ASSERT_EQ(names, std::vector<std::string>{"обмен_2019.07.09_11.41.05.txt"});
  EXPECT_EQ(ReadCp1251(dir + names[0]), "первая\r\nвторая\r\n");
}

// Logs beside the program go to the folder of the program's own file, written with '/'.
TEST(ProgramDir, IsTheFolderOfTheRunningProgram) {
  SetProgramDir("");
  const std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.find('\\'), std::string::npos) << dir;
  bool found = false;
  for (const auto& e : fs::directory_iterator(PathOf(dir)))
    found = found || e.path().stem() == "test_logging";
  EXPECT_TRUE(found) << dir;
  SetProgramDir("elsewhere");
  EXPECT_EQ(ProgramDir(), "elsewhere/");
  SetProgramDir("");
  EXPECT_EQ(ProgramDir(), dir);
}

TEST(LogNames, DatedNamesOfTheLoggerAreRecognisedExactly) {
  const struct {
    const char* Name;
    bool Dated;
  } cases[] = {
      {"dbg_2019.07.09_11.41.05.txt", true},
      {"dbg_2019.07.09_11.41.05_1.txt", true},
      {"dbg_2019.07.09_11.41.05_12.txt", true},
      {"dbg_2019.07.09_11.41.05_0.txt", false},
      {"dbg_2019.07.09_11.41.05_01.txt", false},
      {"dbg_2019.07.09_11.41.05_.txt", false},
      {"dbg_2019.07.09_11.41.05.log", false},
      {"dbg_2019.07.09_11.41.05.txt~", false},
      {"dbg_2019.07.09_11.41.5.txt", false},
      {"dbg_2019-07-09_11.41.05.txt", false},
      {"xdbg_2019.07.09_11.41.05.txt", false},
      {"dbg_11.41.05.txt", false},
      {"dbg_notes.txt", false},
      {"dbg_.txt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCommonLogger::IsDatedFileName(c.Name, "dbg_"), c.Dated) << c.Name;
}

}  // namespace
}  // namespace kiren
