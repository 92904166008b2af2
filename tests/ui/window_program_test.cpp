// The kiren-setup program as an operator starts it: its journal options (--journal-file, and
// [Journal] of the file --settings names) decide where a card written is recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "journal/journal_open.h"
#include "pg_fixture.h"
#include "support/aged_files.h"
#include "support/journal_rows.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

class TWindowProgram : public ::testing::Test {
 protected:
  // Starts kiren-setup on the virtual reader, pressing "Записать" once the card is there.
  std::unique_ptr<TProcess> StartWindow(const std::vector<std::string>& AExtra) {
    std::vector<std::string> argv = {KIREN_SETUP_PATH, "--port",    FSim->PortName(), "--connect",
                                     "--click",        "bEmitCard", "--settings",     FSettings};
    argv.insert(argv.end(), AExtra.begin(), AExtra.end());
    return std::make_unique<TProcess>(argv, FEnv, FDir.Path() + "/window.err");
  }
  void WriteSettings(const std::string& AJournalSection) {
    std::ofstream(FSettings) << "[Common]\nCardCode=777\n" << AJournalSection;
  }
  // Waits until the window moved its code field past the code written (it does so once the
  // verdict, and with it the journal row, is there), then ends the window and reads the rows of
  // the journal ASettings names. The journal is not opened while the window may still be
  // creating it.
  std::vector<TJournalRecord> RowsAfterTheWrite(TProcess& AWindow,
                                                const TJournalSettings& ASettings,
                                                const std::string& AFile) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ReadText(FSettings).find("CardCode=778") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    AWindow.Signal(SIGTERM);
    EXPECT_TRUE(AWindow.Wait(30s));
    return AllRows(OpenConfiguredJournal(ASettings, AFile));
  }
  void ExpectTheCardWritten(const std::vector<TJournalRecord>& ARows) {
    ASSERT_EQ(ARows.size(), 1u) << ReadErr();
    EXPECT_EQ(ARows[0].CardUid, "A1B2C3D4");
    EXPECT_EQ(ARows[0].CodeDec, "777");
    EXPECT_EQ(ARows[0].Verify, TCheckOutcome::Verified);
  }
  static std::string ReadText(const std::string& APath) {
    std::ifstream f(APath);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string ReadErr() const { return ReadText(FDir.Path() + "/window.err"); }

  TTempDir FDir{"kiren-window-program"};
  std::vector<std::string> FEnv = {"XDG_RUNTIME_DIR=" + FDir.Path(),
                                   "KIREN_LOG_DIR=" + FDir.Path() + "/logs",
                                   "QT_QPA_PLATFORM=offscreen", "LC_ALL=C.UTF-8"};
  std::unique_ptr<TSimProcess> FSim =
      std::make_unique<TSimProcess>(std::vector<std::string>{"--card", "new1k"}, FDir.Path(), FEnv);
  const std::string FSettings = FDir.Path() + "/settings.ini";
};

// --journal-file: the row goes into that file, whatever [Journal] says.
TEST_F(TWindowProgram, JournalFileOnTheCommandLine) {
  WriteSettings("[Journal]\nBackend=postgresql\nConnection=host=/nonexistent dbname=kiren\n");
  const std::string file = FDir.Path() + "/journal.sqlite3";
  auto window = StartWindow({"--journal-file", file});
  ExpectTheCardWritten(RowsAfterTheWrite(*window, {}, file));
}

// [Log] KeepDays of the file --settings names: debug logs older than that are deleted when the
// window starts; newer ones and other names stay.
TEST_F(TWindowProgram, OldDebugLogsAreDeletedAtStart) {
  const std::string logs = FDir.Path() + "/logs";
  ASSERT_EQ(::mkdir(logs.c_str(), 0700), 0);
  const std::string line = "10:00:00.000 >> FE 01\r\n";
  WriteAgedFile(logs + "/dbg_2020.01.01_10.00.00.txt", line, 40);
  WriteAgedFile(logs + "/dbg_2020.01.03_10.00.00.txt", line, 20);
  WriteAgedFile(logs + "/dbg_notes.txt", line, 40);
  std::ofstream(FSettings) << "[Log]\nKeepDays=30\n";
  TProcess window({KIREN_SETUP_PATH, "--settings", FSettings, "--journal-file",
                   FDir.Path() + "/journal.sqlite3", "--quit-after", "0"},
                  FEnv, FDir.Path() + "/window.err");
  EXPECT_EQ(window.Wait(60s), 0) << ReadErr();
  EXPECT_EQ(FileNamesIn(logs),
            (std::set<std::string>{"dbg_2020.01.03_10.00.00.txt", "dbg_notes.txt"}));
  EXPECT_EQ(ReadErr().find("журнал"), std::string::npos) << ReadErr();
}

// [Journal] naming the register: the row goes there.
TEST_F(TWindowProgram, RegisterInTheSettings) {
  KIREN_REQUIRE_PG();
  TPgTestDatabase db;
  WriteSettings("[Journal]\nBackend=postgresql\nConnection=" + db.Connection() + "\n");
  auto window = StartWindow({});
  ExpectTheCardWritten(
      RowsAfterTheWrite(*window, {TJournalBackend::PostgreSql, db.Connection()}, ""));
}

// [Journal] AllowUnverifiedServer=1: the register on a TLS server not verified is used.
TEST_F(TWindowProgram, UnverifiedRegisterAllowedInTheSettings) {
  KIREN_REQUIRE_PG_TLS(tls);
  TPgTestDatabase db;
  CreateRegister(db);
  WriteSettings("[Journal]\nBackend=postgresql\nConnection=" + tls + " dbname=" + db.Name() +
                " sslmode=require\nAllowUnverifiedServer=1\n");
  auto window = StartWindow({});
  ExpectTheCardWritten(
      RowsAfterTheWrite(*window, {TJournalBackend::PostgreSql, db.Connection()}, ""));
}

// The window holds keys as kiren-cli does: while it runs no core file of it can be written,
// unless KIREN_ALLOW_CORE_DUMPS=1 leaves the limit as it was inherited.
TEST_F(TWindowProgram, NoCoreFileUnlessAskedFor) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
  rlimit raised = saved;
  raised.rlim_cur = raised.rlim_max;  // a core size to take away, for the children
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
  const std::string inherited = CoreFileLimit(::getpid());
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "KIREN_ALLOW_CORE_DUMPS=1" : "no variable");
    // Its first exchange with the reader, in a log folder of its own, shows it is running.
    const std::string logs = FDir.Path() + (allowed ? "/logs-allowed" : "/logs-guarded");
    std::vector<std::string> env = FEnv;
    for (std::string& entry : env)
      if (entry.rfind("KIREN_LOG_DIR=", 0) == 0)
        entry = "KIREN_LOG_DIR=" + logs;
    if (allowed)
      env.push_back("KIREN_ALLOW_CORE_DUMPS=1");
    TProcess window({KIREN_SETUP_PATH, "--port", FSim->PortName(), "--connect", "--settings",
                     FSettings, "--journal-file", FDir.Path() + "/journal.sqlite3"},
                    env, FDir.Path() + "/window.err");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto logged = [&logs] {
      std::error_code ec;
      return std::filesystem::exists(logs, ec) && !std::filesystem::is_empty(logs, ec);
    };
    while (!logged() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(logged()) << ReadErr();
    // Allowed, the hard limit stays as inherited; the soft one may be lowered by a sanitizer's
    // runtime (AddressSanitizer turns core files off at start unless told otherwise).
    if (allowed)
      EXPECT_EQ(HardLimit(CoreFileLimit(window.Pid())), HardLimit(inherited));
    else
      EXPECT_EQ(CoreFileLimit(window.Pid()), "0 0");
    window.Signal(SIGTERM);
    EXPECT_TRUE(window.Wait(30s));
  }
  ::setrlimit(RLIMIT_CORE, &saved);
}

}  // namespace
}  // namespace kiren::test
