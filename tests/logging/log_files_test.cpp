// Log files against another user who can write where the logs go: names planted ahead of the
// logger, folders that are not private, and the deletion of old debug logs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "log_modes.h"
#include "logging/common_logger.h"
#include "logging/dbg_logger.h"
#include "logging/log_retention.h"
#include "logging/program_dir.h"

namespace kiren {
namespace {

using test::LogFixture;
using test::Mode;
using test::NoUmask;
using SysClock = std::chrono::system_clock;

constexpr const char* kFirstName = "dbg_2019.07.09_11.41.05.txt";

void MakeDir(const std::string& APath, mode_t AMode) {
  ASSERT_EQ(::mkdir(APath.c_str(), AMode), 0) << APath;
  ASSERT_EQ(::chmod(APath.c_str(), AMode), 0) << APath;  // past the umask
}

void MakeLink(const std::string& ATarget, const std::string& ALink) {
  ASSERT_EQ(::symlink(ATarget.c_str(), ALink.c_str()), 0) << ALink;
}

// Sets the modification time of APath (a link itself, not its target) to ADaysAgo days ago.
void SetAge(const std::string& APath, double ADaysAgo) {
  const auto when =
      SysClock::now() - std::chrono::duration_cast<SysClock::duration>(
                            std::chrono::duration<double, std::ratio<86400>>(ADaysAgo));
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << APath;
}

bool IsLink(const std::string& APath) {
  std::error_code ec;
  return std::filesystem::is_symlink(APath, ec);
}

// Whatever another user put at the next log name is left as it is: the log goes to the next
// free name, a new file for its owner alone.
TEST_F(LogFixture, PlantedNamesAreNeitherFollowedNorAppendedTo) {
  NoUmask noUmask;
  const std::string victim = fRoot + "victim.txt";
  WriteFile(victim, "victim\n");
  const struct {
    const char* Name;
    std::function<void(const std::string& ADir)> Plant;
    std::vector<std::string> Taken;  // names the logger must not write
  } cases[] = {
      {"link to a file of the user",
       [&](const std::string& ADir) { MakeLink(victim, ADir + kFirstName); },
       {kFirstName}},
      {"dangling link",
       [&](const std::string& ADir) { MakeLink(fRoot + "nothing", ADir + kFirstName); },
       {kFirstName}},
      {"file that exists",
       [&](const std::string& ADir) { WriteFile(ADir + kFirstName, "planted\n"); },
       {kFirstName}},
      {"folder", [&](const std::string& ADir) { MakeDir(ADir + kFirstName, 0700); }, {kFirstName}},
      {"the first two names",
       [&](const std::string& ADir) {
         MakeLink(victim, ADir + kFirstName);
         WriteFile(ADir + "dbg_2019.07.09_11.41.05_1.txt", "planted\n");
       },
       {kFirstName, "dbg_2019.07.09_11.41.05_1.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fRoot + c.Name + "/";
    MakeDir(dir, 0700);
    c.Plant(dir);
    const auto before = Names(dir);
    auto log = TCommonLogger::Create(dir, "dbg_", true, Clock());
    log->AddStrSimple("secret");
    ASSERT_TRUE(log->IsOpened()) << log->GetLastOpenError();
    log->Close();
    log->AddStrSimple("again");  // reopened in the same second: its own file, continued

    const std::string expected =
        "dbg_2019.07.09_11.41.05_" + std::to_string(c.Taken.size()) + ".txt";
    auto after = Names(dir);
    for (const auto& name : before)
      EXPECT_EQ(after.erase(name), 1u) << name;
    EXPECT_EQ(after, std::set<std::string>{expected});
    EXPECT_EQ(ReadCp1251(dir + expected), "secret\r\nagain\r\n");
    EXPECT_EQ(Mode(dir + expected), 0600u);
    EXPECT_EQ(ReadCp1251(victim), "victim\n");
    EXPECT_FALSE(std::filesystem::exists(fRoot + "nothing"));
    if (!IsLink(dir + kFirstName) && std::filesystem::is_regular_file(dir + kFirstName)) {
      EXPECT_EQ(ReadCp1251(dir + kFirstName), "planted\n");
    }
  }

  // A file of its own that was replaced by a link while closed is not continued either.
  const std::string dir = fRoot + "replaced/";
  MakeDir(dir, 0700);
  auto log = TCommonLogger::Create(dir, "dbg_", true, Clock());
  log->AddStrSimple("first");
  log->Close();
  ASSERT_EQ(::unlink((dir + kFirstName).c_str()), 0);
  MakeLink(victim, dir + kFirstName);
  log->AddStrSimple("second");
  EXPECT_EQ(ReadCp1251(dir + "dbg_2019.07.09_11.41.05_1.txt"), "second\r\n");
  EXPECT_EQ(ReadCp1251(victim), "victim\n");
}

// A fixed name is the caller's choice: an existing file there is appended to only when it is
// the user's own regular file that others cannot write; anything else gives no log.
TEST_F(LogFixture, FixedNameIsAppendedToOnlyWhenItIsTheUsersOwnFile) {
  NoUmask noUmask;
  const std::string victim = fRoot + "victim.txt";
  WriteFile(victim, "victim\n");
  const struct {
    const char* Name;
    std::function<void(const std::string& APath)> Plant;
    bool Appended;
  } cases[] = {
      {"own file 0600",
       [](const std::string& APath) {
         WriteFile(APath, "old\r\n");
         ::chmod(APath.c_str(), 0600);
       },
       true},
      {"own file writable by the group",
       [](const std::string& APath) {
         WriteFile(APath, "old\r\n");
         ::chmod(APath.c_str(), 0620);
       },
       false},
      {"own file writable by all",
       [](const std::string& APath) {
         WriteFile(APath, "old\r\n");
         ::chmod(APath.c_str(), 0666);
       },
       false},
      {"link to a file of the user", [&](const std::string& APath) { MakeLink(victim, APath); },
       false},
      {"dangling link", [&](const std::string& APath) { MakeLink(fRoot + "nothing", APath); },
       false},
      {"fifo", [](const std::string& APath) { ::mkfifo(APath.c_str(), 0600); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = fRoot + c.Name + ".log";
    c.Plant(path);
    auto log = NewLogger();
    log->SetFileName(path);
    log->AddStrSimple("new");
    EXPECT_EQ(log->IsOpened(), c.Appended) << log->GetLastOpenError();
    EXPECT_EQ(log->GetLastOpenError().empty(), c.Appended) << log->GetLastOpenError();
    if (c.Appended) {
      EXPECT_EQ(ReadCp1251(path), "old\r\nnew\r\n");
    } else if (!IsLink(path) && std::filesystem::is_regular_file(path)) {
      EXPECT_EQ(ReadCp1251(path), "old\r\n");
    }
  }
  EXPECT_EQ(ReadCp1251(victim), "victim\n");
  EXPECT_FALSE(std::filesystem::exists(fRoot + "nothing"));
}

// No log is written into a folder another user could have made or can write into.
TEST_F(LogFixture, NoLogInAFolderThatIsNotPrivate) {
  NoUmask noUmask;
  MakeDir(fRoot + "mine", 0700);
  const struct {
    const char* Name;
    std::function<void(const std::string& APath)> Make;
  } cases[] = {
      {"open to all", [](const std::string& APath) { MakeDir(APath, 0777); }},
      {"writable by the group", [](const std::string& APath) { MakeDir(APath, 0770); }},
      {"link to a private folder",
       [&](const std::string& APath) { MakeLink(fRoot + "mine", APath); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fRoot + c.Name;
    c.Make(dir);
    auto log = TCommonLogger::Create(dir, "dbg_", true, Clock());
    EXPECT_NO_THROW(log->AddStrSimple("secret"));
    EXPECT_FALSE(log->IsOpened());
    EXPECT_NE(log->GetLastOpenError().find("журнал не ведётся"), std::string::npos)
        << log->GetLastOpenError();
    EXPECT_TRUE(Names(dir + "/").empty());
    // The day folders of such a folder are not made either.
    log->SetDayInDir(true);
    log->AddStrSimple("secret");
    EXPECT_TRUE(Names(dir + "/").empty());
  }
}

// The Logs folder beside the program is taken only when it is the user's own private folder;
// otherwise the logs go to the XDG state folder, which must pass the same check.
TEST_F(LogFixture, LogsBesideTheProgramOnlyWhenPrivate) {
  NoUmask noUmask;
  ::unsetenv("KIREN_LOG_DIR");
  ::setenv("XDG_STATE_HOME", (fRoot + "state").c_str(), 1);
  const std::string stateLogs = fRoot + "state/kiren/Logs/";
  MakeDir(fRoot + "mine", 0700);
  const struct {
    const char* Name;
    std::function<void(const std::string& ALogs)> Make;
    bool Used;
  } cases[] = {
      {"mode 0777", [](const std::string& ALogs) { MakeDir(ALogs, 0777); }, false},
      {"mode 0775", [](const std::string& ALogs) { MakeDir(ALogs, 0775); }, false},
      {"link to a private folder",
       [&](const std::string& ALogs) { MakeLink(fRoot + "mine", ALogs); }, false},
      {"mode 0700", [](const std::string& ALogs) { MakeDir(ALogs, 0700); }, true},
      {"missing", [](const std::string&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string prog = fRoot + c.Name;
    MakeDir(prog, 0755);
    c.Make(prog + "/Logs");
    SetProgramDir(prog);
    EXPECT_EQ(DbgLogDir(), c.Used ? prog + "/Logs/" : stateLogs);
  }
  EXPECT_EQ(Mode(fRoot + "missing/Logs"), 0700u);
  EXPECT_TRUE(Names(fRoot + "mine").empty());

  // A state folder that fails the check is chosen all the same, but nothing is written there
  // and the start says so.
  MakeDir(fRoot + "state", 0700);
  MakeDir(fRoot + "state/kiren", 0700);
  MakeDir(stateLogs, 0777);
  SetProgramDir(fRoot + "mode 0777");
  ASSERT_EQ(DbgLogDir(), stateLogs);
  auto log = DbgLogger();
  log->Close();
  log->SetDir(DbgLogDir());
  const auto lines = StartDbgLogs(90);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Журнал обмена не ведётся"), std::string::npos) << lines[0];
  log->AddStrSimple("secret");
  EXPECT_FALSE(log->IsOpened());
  EXPECT_FALSE(log->GetLastOpenError().empty());
  EXPECT_TRUE(Names(stateLogs).empty());
  SetProgramDir("");
  ::unsetenv("XDG_STATE_HOME");
}

// Logs cannot be created beside the program: the user's state folder, by the XDG rules.
TEST_F(LogFixture, DbgLogDirInTheUsersStateFolder) {
  ::unsetenv("KIREN_LOG_DIR");
  WriteFile(fRoot + "file", "x");
  SetProgramDir(fRoot + "file");
  ::setenv("XDG_STATE_HOME", (fRoot + "state").c_str(), 1);
  EXPECT_EQ(DbgLogDir(), fRoot + "state/kiren/Logs/");
  ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
  ::setenv("HOME", (fRoot + "home").c_str(), 1);
  EXPECT_EQ(DbgLogDir(), fRoot + "home/.local/state/kiren/Logs/");
  ::unsetenv("XDG_STATE_HOME");
  SetProgramDir("");
}

enum class TKind { File, Link, Folder };

// Only old files the logger named itself are deleted; links, folders and other names stay.
TEST_F(LogFixture, RetentionDeletesOnlyOldLogsOfTheLogger) {
  NoUmask noUmask;
  const std::string dir = fRoot + "Logs/";
  MakeDir(dir, 0700);
  const std::string outside = fRoot + "outside.txt";
  WriteFile(outside, "x");
  SetAge(outside, 400);
  const struct {
    const char* Name;
    double DaysAgo;
    bool Deleted;
    TKind Kind = TKind::File;
  } entries[] = {
      {"dbg_2019.01.01_10.00.00.txt", 31, true},
      {"dbg_2019.01.01_10.00.00_3.txt", 400, true},
      {"dbg_2019.01.02_10.00.00.txt", 29, false},  // the age is the file's, not the name's
      {"dbg_2019.01.03_10.00.00.txt", 0, false},
      {"dbg_2019.01.04_10.00.00.log", 400, false},
      {"dbg_notes.txt", 400, false},
      {"other_2019.01.01_10.00.00.txt", 400, false},
      {"dbg_2019.01.05_10.00.00.txt", 400, false, TKind::Link},
      {"dbg_2019.01.06_10.00.00.txt", 400, false, TKind::Folder},
  };
  for (const auto& e : entries) {
    const std::string path = dir + e.Name;
    if (e.Kind == TKind::Link)
      MakeLink(outside, path);
    else if (e.Kind == TKind::Folder)
      MakeDir(path, 0700);
    else
      WriteFile(path, "x");
    SetAge(path, e.DaysAgo);
  }

  const auto nothing = PruneOldLogs(dir, "dbg_", 0, SysClock::now());
  EXPECT_EQ(nothing.Deleted, 0);
  EXPECT_EQ(Names(dir).size(), std::size(entries));

  const auto pruned = PruneOldLogs(dir, "dbg_", 30, SysClock::now());
  EXPECT_EQ(pruned.FolderProblem, "");
  EXPECT_TRUE(pruned.Failures.empty());
  std::set<std::string> kept;
  int deleted = 0;
  for (const auto& e : entries)
    e.Deleted ? ++deleted : static_cast<int>(kept.insert(e.Name).second);
  EXPECT_EQ(pruned.Deleted, deleted);
  EXPECT_EQ(Names(dir), kept);
  EXPECT_EQ(ReadCp1251(outside), "x");

  // Nothing goes in a folder that is not private, nor through a link to a folder; a missing
  // folder is no problem.
  MakeDir(fRoot + "open", 0777);
  MakeLink(dir, fRoot + "linked");
  for (const char* name : {"open", "linked"}) {
    SCOPED_TRACE(name);
    const std::string old = fRoot + name + "/dbg_2019.01.01_10.00.00.txt";
    WriteFile(old, "x");
    SetAge(old, 400);
    const auto refused = PruneOldLogs(fRoot + name, "dbg_", 30, SysClock::now());
    EXPECT_EQ(refused.Deleted, 0);
    EXPECT_FALSE(refused.FolderProblem.empty());
    EXPECT_TRUE(std::filesystem::exists(old));
  }
  const auto missing = PruneOldLogs(fRoot + "missing", "dbg_", 30, SysClock::now());
  EXPECT_EQ(missing.FolderProblem, "");
  EXPECT_FALSE(std::filesystem::exists(fRoot + "missing"));
}

// StartDbgLogs on the debug log pointed at ADir, run as the folder's owner. Root may delete
// anywhere, so for root it runs in a child process as "nobody", who then owns the folder.
std::vector<std::string> StartDbgLogsAsOwner(const std::string& ARoot, const std::string& ADir) {
  const auto start = [&ADir] {
    auto log = DbgLogger();
    log->Close();
    log->SetDir(ADir);
    return StartDbgLogs(90);
  };
  if (::geteuid() != 0)
    return start();
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(::chmod(ARoot.c_str(), 0711), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(ADir))
    EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(::lchown(ADir.c_str(), kNobody, kNobody), 0);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(3);
    for (const std::string& line : start()) {
      const std::string text = line + "\n";
      if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ::_exit(4);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A file that cannot be deleted is reported in one line and stops nothing.
TEST_F(LogFixture, RetentionReportsWhatItCouldNotDelete) {
  NoUmask noUmask;
  const std::string dir = fRoot + "Logs";
  MakeDir(dir, 0700);
  for (const char* name : {"/dbg_2019.01.01_10.00.00.txt", "/dbg_2019.01.02_10.00.00.txt"}) {
    WriteFile(dir + name, "x");
    SetAge(dir + name, 100);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
  const auto lines = StartDbgLogsAsOwner(fRoot, dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Не удалось удалить старые журналы обмена"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("(2)"), std::string::npos) << lines[0];
  EXPECT_EQ(Names(dir + "/").size(), 2u);
  EXPECT_TRUE(StartDbgLogsAsOwner(fRoot, dir).empty());
  EXPECT_TRUE(Names(dir + "/").empty());
}

}  // namespace
}  // namespace kiren
