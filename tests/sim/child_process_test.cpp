// The test support's process launcher (TProcess), which the sim, serial and kiren-cli tests
// build on: arguments, environment, stdin and stdout, stderr to a file, exit status, and ending
// a child that does not end by itself. The same cases run on Linux and, under Wine, on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

std::string ReadText(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text mode on Windows writes "\r\n"; the cases compare lines.
std::string Lines(std::string AText) {
  std::string out;
  for (const char c : AText)
    if (c != '\r')
      out += c;
  return out;
}

TEST(ChildProcess, ArgumentsEnvironmentStdinStdoutStderrAndStatus) {
  TTempDir tmp("kiren-child");
  const std::string err = tmp.Path() + "/child.err";
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;  // of the arguments and the value
  };
  const std::vector<TCase> cases = {
      {{"0"}, "arg: [0]\n"},
      {{"3", "two words", "quote\"d", "back\\slash\\", ""},
       "arg: [3]\narg: [two words]\n"
       "arg: [quote\"d]\narg: [back\\slash\\]\n"
       "arg: []\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    std::vector<std::string> argv{KIREN_ECHO_CHILD_PATH};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    TProcess child(argv, {"KIREN_CHILD_VALUE=a b=c"}, err);
    EXPECT_TRUE(child.WaitFor("value: a b=c\n", 10s)) << child.Output();
    child.Write("first\nsecond\n");
    EXPECT_EQ(child.ReadLine(10s).value_or("").rfind("got: first", 0), 0u);
    EXPECT_EQ(child.ReadLine(10s).value_or("").rfind("got: second", 0), 0u);
    child.CloseStdin();
    EXPECT_EQ(child.Wait(10s), std::stoi(c.Args[0]));
    EXPECT_EQ(Lines(child.Output()), c.Output + "value: a b=c\ngot: first\ngot: second\n");
  }
  // stderr is appended, once per child.
  EXPECT_EQ(Lines(ReadText(err)), "stdin ended\nstdin ended\n");
}

TEST(ChildProcess, ASignalEndsAChildThatWaits) {
  const auto started = std::chrono::steady_clock::now();
  TProcess child({KIREN_ECHO_CHILD_PATH, "0"}, {}, "");
  EXPECT_TRUE(child.WaitFor("value: (none)\n", 10s)) << child.Output();
  std::cout << "child started and answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms\n";
  EXPECT_FALSE(child.Wait(100ms).has_value());
  child.Signal(SIGKILL);
  EXPECT_EQ(child.Wait(10s), 128 + SIGKILL);
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
  TTempDir tmp("kiren-child");
  EXPECT_THROW(TProcess({tmp.Path() + "/missing", "0"}, {}, ""), std::runtime_error);
}

}  // namespace
}  // namespace kiren::test
