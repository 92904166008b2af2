// Sector keys through kiren-cli from a keys file or standard input, on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keys_cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

// Keys from a file and from standard input are checked as arguments are, with the same
// messages, and nothing warns about them.
TEST_F(TKeysCliTest, KeysFromAFileOrStandardInputWorkLikeArguments) {
  const std::string port = StartSimProcess({"--card", "written"});
  const struct {
    const char* Name;
    std::string File;   // keys file contents, empty: --key - from standard input
    std::string Stdin;  // what standard input holds
    int Status;
    const char* Out;
    const char* Stderr;
  } cases[] = {
      {"file", "key=A0A1A2A3A4A5\n", "", 0, kBlock4OfWrittenCard, ""},
      {"comments and blanks", "# keys of the site\n\n  key = A0 A1 A2 A3 A4 A5\r\n", "", 0,
       kBlock4OfWrittenCard, ""},
      {"bad key in the file", "key=ABCDEF\n", "", 2, "",
       "--key: Не удалось распознать пароль для считывания блока"},
      {"stdin", "", "A0A1A2A3A4A5\n", 0, kBlock4OfWrittenCard, ""},
      {"stdin without a line break", "", "A0A1A2A3A4A5", 0, kBlock4OfWrittenCard, ""},
      {"bad key on stdin", "", "ABCDEF\n", 2, "",
       "--key: Не удалось распознать пароль для считывания блока"},
      {"empty stdin", "", "", 2, "", "--key: стандартный ввод кончился раньше, чем ключ"},
      {"keys file on stdin", "-", "key=A0A1A2A3A4A5\n", 0, kBlock4OfWrittenCard, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = {port, "read-block", "--block", "4"};
    if (c.File.empty())
      args.insert(args.end(), {"--key", "-"});
    else
      args.insert(args.end(), {"--keys-file", c.File == "-" ? "-" : File("keys", c.File)});
    std::filesystem::remove(FDir + "/cli.err");
    auto cli = Cli(args);
    cli->Write(c.Stdin);
    cli->CloseStdin();
    EXPECT_EQ(cli->Wait(60s), c.Status);
    const std::string err = ReadText(FDir + "/cli.err");
    EXPECT_EQ(cli->Output().substr(0, std::strlen(c.Out)), c.Out) << cli->Output();
    if (*c.Stderr)
      EXPECT_NE(err.find(c.Stderr), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace kiren::test
