// Every key-carrying command of kiren-cli against kiren-sim, its keys from a keys file or
// standard input, leaves none of them anywhere another user or a later reader could find it:
// its command line and environment while it runs, stdout, stderr, the debug logs, the journal,
// settings.ini and any other file it created under its private folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "support/key_search.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

// One run of kiren-cli after the kiren-sim commands Sim. Its keys come from a keys file or from
// standard input; while it waits (for its standard input, or with an empty field for the card
// Card puts) its /proc entries are read.
struct TStep {
  const char* Name;
  std::vector<std::string> Sim;
  std::vector<std::string> Args;  // after the port; "J" and "S" stand for the journal and settings
  std::string KeysFile;           // a keys file's contents, empty: none
  std::string Stdin;              // what standard input gets once /proc was read
  const char* Card;               // a kiren-sim command given once it waits for a card, or null
  int Status;
};

const std::vector<TStep> kSteps = {
    {"write-params, read key as characters on stdin",
     {},
     {"write-params", "--block", "4", "--size", "4", "--key", "-", "--journal", "J", "--settings",
      "S"},
     "",
     "Kж8#Qз\n",
     nullptr,
     0},
    {"issue, factory key from a file",
     {},
     {"--json", "issue", "--variant", "1", "--wait", "60", "--journal", "J", "--settings", "S"},
     "factory-key=3E 5D 71 C9 0B 84\n",
     "",
     "put 10000001",
     1},
    // The reader reads codes with the new key A, so that the batch ends with its one card.
    {"write-code batch, keys from a file",
     {"remove", "fault emission-key FE7AFF13FE5C"},
     {"--json", "write-code", "--block", "4", "--code", "100", "--count", "1", "--wait", "60",
      "--journal", "J", "--settings", "S"},
     "key-a=FE7AFF13FE5C\nkey-b=6C 2E 9D 41 B7 53\n",
     "",
     "put 20000002",
     0},
    // Its check fails: the reader's emission key is not the card's new key A.
    {"write-code, keys on stdin",
     {"fault off"},
     {"write-code", "--block", "4", "--code", "7", "--old-key-b", "-", "--key-a", "-", "--key-b",
      "-", "--journal", "J", "--settings", "S"},
     "",
     "6C2E9D41B753\nc4 19 e8 2b 76 fa\n91D3056EA83F\n",
     nullptr,
     4},
    // Refused by the card: neither the transport key A nor this key B opens the sector.
    {"write-code, a wrong old key B in a keys file on stdin",
     {},
     {"--json", "write-code", "--block", "4", "--code", "8", "--keys-file", "-", "--journal", "J",
      "--settings", "S"},
     "",
     "old-key-b=q7#Zr!\nkey-a=C419E82B76FA\nkey-b=91D3056EA83F\n",
     nullptr,
     1},
    {"read-block of the trailer, keys file on stdin",
     {},
     {"read-block", "--block", "7", "--keys-file", "-"},
     "",
     "key=C419E82B76FA\n",
     nullptr,
     0},
    {"clear, on a new card",
     {"remove"},
     {"--json", "clear", "--wait", "60", "--journal", "J", "--settings", "S"},
     "",
     "",
     "put 30000003",
     1},
};

class TNoKeysLeftCli : public TCliFixture {
 protected:
  TNoKeysLeftCli() : TCliFixture("kiren-cli-no-keys-left") {}
  void SetUp() override {
    FEnv = PrivateEnv();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      FEnv.push_back(std::string(name) + "=" + FDir + "/" + name);
    std::filesystem::create_directory(FKeysDir);
    std::ofstream(FDir + "/settings.ini") << "[Log]\nKeepDays=90\n";
  }

  // The running program's /proc/APid/AName once it runs kiren-cli (after exec).
  std::string ProcEntry(pid_t APid, const char* AName) {
    const std::string path = "/proc/" + std::to_string(APid) + "/";
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
      if (ReadText(path + "cmdline").rfind(KIREN_CLI_PATH, 0) == 0)
        break;
    return ReadText(path + AName);
  }

  // Runs AStep; what it showed and what /proc said of it go to FSearched.
  void Run(const TStep& AStep, const std::string& APort, int ANumber) {
    ASSERT_TRUE(AStep.Card || !AStep.Stdin.empty()) << "nothing keeps it running for /proc";
    std::vector<std::string> args = {APort};
    for (const auto& arg : AStep.Args)
      args.push_back(arg == "J"   ? FDir + "/journal.sqlite3"
                     : arg == "S" ? FDir + "/settings.ini"
                                  : arg);
    if (!AStep.KeysFile.empty()) {
      const std::string file = FKeysDir + "/" + std::to_string(ANumber);
      std::ofstream(file) << AStep.KeysFile;
      chmod(file.c_str(), 0600);
      args.insert(args.end(), {"--keys-file", file});
    }
    for (const auto& command : AStep.Sim)
      ASSERT_FALSE(FSim->Command(command).empty()) << command;
    std::filesystem::remove(FDir + "/cli.err");
    auto cli = Cli(args);
    if (AStep.Card) {
      ASSERT_TRUE(WaitStderr("однесите карту", 1)) << ReadText(FDir + "/cli.err");
    }
    for (const char* entry : {"cmdline", "environ"}) {
      const std::string text = ProcEntry(cli->Pid(), entry);
      EXPECT_NE(text, "") << entry;
      FSearched.push_back({std::string("/proc/PID/") + entry + " of " + AStep.Name, text});
    }
    if (AStep.Card) {
      ASSERT_FALSE(FSim->Command(AStep.Card).empty());
    }
    cli->Write(AStep.Stdin);
    cli->CloseStdin();
    const int status = cli->Wait(120s).value_or(-1);
    const std::string err = ReadText(FDir + "/cli.err");
    EXPECT_EQ(status, AStep.Status) << cli->Output() << err;
    FSearched.push_back({std::string("stdout of ") + AStep.Name, cli->Output()});
    FSearched.push_back({std::string("stderr of ") + AStep.Name, err});
  }

  const std::string FKeysDir = FDir + "/keys";
  std::vector<TSearched> FSearched;
};

TEST_F(TNoKeysLeftCli, NoKeyInAnyPlaceAfterEveryKeyCarryingCommand) {
  const std::string port = StartSimProcess();
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    SCOPED_TRACE(kSteps[i].Name);
    Run(kSteps[i], port, static_cast<int>(i));
  }
  FSim.reset();

  const std::vector<TSearched> files = FilesUnder(FDir, {FKeysDir, FDir + "/kiren-sim.err"});
  for (const char* made : {"/journal.sqlite3", "/settings.ini", "/logs"})
    EXPECT_TRUE(std::filesystem::exists(FDir + made)) << made;
  FSearched.insert(FSearched.end(), files.begin(), files.end());
  for (const std::string& leak : FindKeys(kRoleKeys, FSearched))
    ADD_FAILURE() << leak;
  // The search finds what is there: the keys files hold three of the keys, each in one form.
  EXPECT_EQ(FindKeys(kRoleKeys, FilesUnder(FKeysDir)).size(), 3u);
}

}  // namespace
}  // namespace kiren::test
