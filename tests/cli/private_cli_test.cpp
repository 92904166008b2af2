// kiren-cli keeps what others could use against it out of reach: no core file of a running
// program (it holds keys), and no settings taken from where another user could have planted
// them (a link in the place of settings.ini, a program folder others may write into).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TCliPrivate : public TCliFixture {
 protected:
  TCliPrivate() : TCliFixture("kiren-cli-private") {}
  void SetUp() override { FEnv = BaseEnv(); }
  // The usual private environment, with a settings folder of the test's own.
  std::vector<std::string> BaseEnv() const {
    std::vector<std::string> env = PrivateEnv();
    env.push_back("XDG_CONFIG_HOME=" + FDir + "/config");
    return env;
  }
  // Runs the copy of kiren-cli in FDir/bin to its end; its stderr replaces FDir/cli.err.
  int RunCopy(const std::vector<std::string>& AArgs) {
    fs::remove(FDir + "/cli.err");
    std::vector<std::string> argv = {FDir + "/bin/kiren-cli"};
    argv.insert(argv.end(), AArgs.begin(), AArgs.end());
    TProcess cli(argv, FEnv, FDir + "/cli.err");
    return cli.Wait(60s).value_or(-1);
  }
  std::string Err() const { return ReadText(FDir + "/cli.err"); }
};

// While kiren-cli waits for a card (the keys are in its memory), no core file can be written
// and other processes of the user cannot read its memory; KIREN_ALLOW_CORE_DUMPS=1 leaves the
// limit as the program inherited it.
TEST_F(TCliPrivate, NoCoreFileOfAWaitingProgramUnlessAskedFor) {
  // A core size to take away: as large as this process may have it, for its children.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
  rlimit raised = saved;
  raised.rlim_cur = raised.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
  const std::string inherited = CoreFileLimit(::getpid());
  const std::string port = StartSimProcess();  // no card in the field
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "KIREN_ALLOW_CORE_DUMPS=1" : "no variable");
    FEnv = BaseEnv();
    if (allowed)
      FEnv.push_back("KIREN_ALLOW_CORE_DUMPS=1");
    auto cli = Cli({port, "write-code", "--block", "4", "--size", "5", "--code", "5", "--count",
                    "1", "--wait", "60", "--journal", FDir + "/journal.sqlite3"});
    ASSERT_TRUE(WaitStderr("поднесите карту", allowed ? 2 : 1)) << ReadText(FDir + "/cli.err");
    // Allowed, the hard limit stays as inherited; the soft one may be lowered by a sanitizer's
    // runtime (AddressSanitizer turns core files off at start unless told otherwise).
    if (allowed)
      EXPECT_EQ(HardLimit(CoreFileLimit(cli->Pid())), HardLimit(inherited));
    else
      EXPECT_EQ(CoreFileLimit(cli->Pid()), "0 0");
    // A process that is not dumpable has its /proc entries owned by root; seen only when the
    // test runs as another user.
    struct stat st {};
    if (::geteuid() != 0 && ::stat(("/proc/" + std::to_string(cli->Pid())).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_uid == 0, !allowed);
    }
    cli->Signal(SIGINT);
    EXPECT_TRUE(cli->Wait(30s));
  }
  ::setrlimit(RLIMIT_CORE, &saved);
}

// A copy of kiren-cli in a folder of its own: settings.ini beside it is used only when that
// folder is closed to others and the file is not a link; stderr names what was passed over.
// A link in the place of the settings file in use is not read, and the journal stays closed.
TEST_F(TCliPrivate, SettingsFromWhereOthersCouldPlantThemAreNotRead) {
  const std::string bin = FDir + "/bin";
  fs::create_directory(bin);
  fs::permissions(bin, fs::perms(0755));
  fs::copy_file(KIREN_CLI_PATH, bin + "/kiren-cli");
  // Settings that refuse the journal (status 5) when they are read.
  const std::string planted = FDir + "/planted.ini";
  const std::string refusing = "[Journal]\nBackend=oracle\n";
  std::ofstream(planted) << refusing;
  const std::string user = FDir + "/config/kiren/settings.ini";

  fs::create_symlink(planted, bin + "/settings.ini");
  EXPECT_EQ(RunCopy({"journal"}), 0) << Err();
  EXPECT_NE(Err().find("Файл " + bin + "/settings.ini не используется: на его месте ссылка"),
            std::string::npos)
      << Err();
  EXPECT_NE(Err().find(user), std::string::npos) << Err();
  EXPECT_TRUE(fs::exists(bin + "/journal.sqlite3"));  // the folder itself is fine
  fs::remove(bin + "/settings.ini");
  fs::remove(bin + "/journal.sqlite3");

  fs::permissions(bin, fs::perms(0777));
  std::ofstream(bin + "/settings.ini") << refusing;
  EXPECT_EQ(RunCopy({"journal"}), 0) << Err();
  EXPECT_NE(Err().find("в папку " + bin + " могут писать другие пользователи"), std::string::npos)
      << Err();
  EXPECT_TRUE(fs::exists(FDir + "/data/kiren/journal.sqlite3"));
  EXPECT_FALSE(fs::exists(bin + "/journal.sqlite3"));

  fs::create_directories(FDir + "/config/kiren");
  fs::create_symlink(planted, user);
  EXPECT_EQ(RunCopy({"journal"}), 5) << Err();
  EXPECT_NE(Err().find("на месте «" + user + "» ссылка"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("Раздел [Journal]"), std::string::npos) << Err();
  EXPECT_EQ(ReadText(planted), refusing);
}

}  // namespace
}  // namespace kiren::test
