// kiren-cli with sector keys given without the command line: the suites' fixture and keys.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/file_access.h"

namespace kiren::test {

// The keys the tests use, in every form a leak could take.
inline const char kKeyA[] = "A0 A1 A2 A3 A4 A5";
inline const char kKeyB[] = "B0B1B2B3B4B5";
inline const std::vector<std::string> kKeyForms = {"A0 A1 A2", "A0A1A2", "B0 B1 B2", "B0B1B2"};
inline const char kMaskedTrailer[] = "** ** ** ** ** ** 78 77 88 00 ** ** ** ** ** **";
inline const char kBlock4OfWrittenCard[] =
    "Блок 4: 01 23 45 67 89 00 00 00 00 00 00 00 00 00 00 00\n";

class TKeysCliTest : public TCliFixture {
 protected:
  TKeysCliTest() : TCliFixture("kiren-cli-keys") {}
  void SetUp() override { FEnv = PrivateEnv(); }

  // A file of ours with AText and the access of AMode (not narrowed by the umask).
  std::string File(const std::string& AName, const std::string& AText, unsigned AMode = 0600) {
    const std::string path = FDir + "/" + AName;
    { std::ofstream(path, std::ios::binary) << AText; }
    EXPECT_TRUE(SetFileMode(path, AMode)) << path;
    return path;
  }
  // Runs kiren-cli; AStderr receives what this run wrote to stderr.
  std::string Run(const std::vector<std::string>& AArgs, int& AStatus, std::string& AStderr) {
    std::filesystem::remove(FDir + "/cli.err");
    const std::string out = RunCli(AArgs, AStatus);
    AStderr = ReadText(FDir + "/cli.err");
    return out;
  }
  std::string Journal() const { return FDir + "/journal.sqlite3"; }
};

}  // namespace kiren::test
