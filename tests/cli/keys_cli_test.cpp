// Sector keys through kiren-cli without the command line (unsafe keys files, a prompt without
// echo on a terminal, the command line and the output), and trailers in its output with their
// keys as "**". Keys from a file or standard input: key_input_cli_test.cpp.
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>

#include "keys_cli_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;

// The first form of a test key that AText holds, empty when none.
std::string KeyIn(const std::string& AText) {
  for (const auto& form : kKeyForms)
    if (AText.find(form) != std::string::npos)
      return form;
  return "";
}

// kiren-cli with a pseudo-terminal as its standard input, output and error (its controlling
// terminal, so that Ctrl+C typed there interrupts it).
class TPtyCli {
 public:
  TPtyCli(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv) {
    int slave = -1;
    if (openpty(&FMaster, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    // A second descriptor keeps the terminal's settings readable after the program ended.
    FSlave = open(ptsname(FMaster), O_RDWR | O_NOCTTY | O_CLOEXEC);
    TExecLists lists(AArgv, AEnv);
    FPid = fork();
    if (FPid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      close(slave);
      close(FMaster);
      execve(AArgv[0].c_str(), lists.Argv(), lists.Envp());
      _exit(127);
    }
    close(slave);
  }
  ~TPtyCli() {
    if (!FStatus) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    close(FMaster);
    close(FSlave);
  }

  void Type(const std::string& AText) { ASSERT_GT(write(FMaster, AText.data(), AText.size()), 0); }
  bool EchoOn() const {
    termios t{};
    tcgetattr(FSlave, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  bool WaitFor(const std::string& AText, std::chrono::milliseconds ATimeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (FOutput.find(AText) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100))
        return FOutput.find(AText) != std::string::npos;
    }
    return true;
  }
  std::optional<int> Wait(std::chrono::milliseconds ATimeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!FStatus && std::chrono::steady_clock::now() < deadline) {
      ReadSome(50);
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid)
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    while (ReadSome(0)) {
    }
    return FStatus;
  }
  const std::string& Output() const { return FOutput; }

 private:
  // False once the terminal has nothing more to give (the program ended and all was read).
  bool ReadSome(int ATimeoutMs) {
    pollfd p{FMaster, POLLIN, 0};
    if (poll(&p, 1, ATimeoutMs) <= 0)
      return ATimeoutMs > 0 && !FStatus;
    char buffer[1024];
    const ssize_t n = read(FMaster, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    FOutput.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int FMaster = -1;
  int FSlave = -1;
  pid_t FPid = -1;
  std::string FOutput;
  std::optional<int> FStatus;
};

// A keys file others could read or change, a link, another user's file, and lines that cannot
// be used are refused before the port opens (it does not exist here: opening it would give 3),
// without a key in the message.
TEST_F(TKeysCliTest, UnsafeOrWrongKeysFilesAreRefused) {
  const std::string good = File("good", "key-a=A0A1A2A3A4A5\n");
  const std::string link = FDir + "/link";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  const std::string folder = FDir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string others = File("others", "key-a=A0A1A2A3A4A5\n");
  const passwd* nobody = getpwnam("nobody");
  const bool chowned = nobody && chown(others.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;

  const struct {
    const char* Name;
    std::string Path;
    std::vector<std::string> More;
    std::string Stderr;
  } cases[] = {
      {"group may read", File("group", "key-a=A0A1A2A3A4A5\n", 0640), {}, "доступен группе"},
      {"others may write", File("write", "key-a=A0A1A2A3A4A5\n", 0602), {}, "доступен группе"},
      {"a link", link, {}, "символическая ссылка не принимается"},
      {"a folder", folder, {}, "не обычный файл"},
      {"missing", FDir + "/missing", {}, "--keys-file " + FDir + "/missing: "},
      {"no name",
       File("noname", "key-a=A0A1A2A3A4A5\nB0B1B2B3B4B5\n"),
       {},
       "--keys-file: строка 2: ожидается имя=значение"},
      {"unknown name",
       File("unknown", "# keys\nkey=A0A1A2A3A4A5\n"),
       {},
       "--keys-file: строка 2: неизвестное имя; ожидается key-a, key-b, old-key-b"},
      {"twice",
       File("twice", "key-a=A0A1A2A3A4A5\n\nkey-a=B0B1B2B3B4B5\n"),
       {},
       "--keys-file: строка 3: key-a уже задан в строке 1"},
      {"also an argument", good, {"--key-a", "-"}, "ключ key-a задан и в командной строке"},
      {"twice the option", good, {"--keys-file", good}, "параметр --keys-file задан дважды"},
      {"another user's", chowned ? others : "", {}, "файл принадлежит другому пользователю"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Path.empty())
      continue;  // no "nobody" to give the file to, or not allowed to
    std::vector<std::string> args = {"pts/999999", "write-code", "--block",     "4",
                                     "--code",     "1",          "--keys-file", c.Path};
    args.insert(args.end(), c.More.begin(), c.More.end());
    int status = -1;
    std::string err;
    EXPECT_EQ(Run(args, status, err), "");
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find(c.Stderr), std::string::npos) << err;
    EXPECT_EQ(KeyIn(err), "") << err;
  }
  int status = -1;
  std::string err;
  Run({"pts/999999", "info", "--keys-file", good}, status, err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("команда info не принимает ключей"), std::string::npos) << err;
}

// A key given as an argument works and is warned about on stderr in one line, with --json too
// (stdout keeps only its JSON object); once read, it is hidden in the program's command line.
TEST_F(TKeysCliTest, AKeyOnTheCommandLineIsWarnedAbout) {
  const std::string port = StartSimProcess({"--card", "written"});
  int status = -1;
  std::string err;
  const std::string out =
      Run({"--json", port, "read-block", "--block", "4", "--key", "A0A1A2A3A4A5"}, status, err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(out.rfind("{\"ok\":true", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(err,
            "kiren-cli: внимание: ключ --key в командной строке виден другим пользователям "
            "машины (ps, /proc); задавайте ключи в --keys-file ФАЙЛ или как «-» (стандартный "
            "ввод или ввод без эха)\n");

  // Once read, such keys are hidden in the program's own command line, in both spellings.
  ASSERT_FALSE(FSim->Command("remove").empty());
  auto cli = Cli({port, "write-code", "--block", "4", "--code", "7", "--key-a", "A0A1A2A3A4A5",
                  "--key-b=B0B1B2B3B4B5", "--wait", "120", "--journal", Journal()});
  ASSERT_TRUE(WaitStderr("поднесите карту", 1)) << ReadText(FDir + "/cli.err");
  const std::string cmdline = ReadText("/proc/" + std::to_string(cli->Pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find("A0A1A2"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("B0B1B2"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find(std::string("--key-a") + '\0' + "************" + '\0'), std::string::npos)
      << cmdline;
  EXPECT_NE(cmdline.find("--key-b=************"), std::string::npos) << cmdline;
  cli->Signal(SIGINT);
  EXPECT_TRUE(cli->Wait(30s));
}

// A card-code write with its keys from a file: while it waits for the card its command line
// holds no key, and its output shows the trailer written with the keys as "**" (a single write,
// a batch, a trailer read back), in clear only with --show-keys. Several keys from standard
// input are read in the order of the command line.
TEST_F(TKeysCliTest, NoKeyInTheCommandLineOrTheOutput) {
  const std::string port = StartSimProcess();
  const std::string keys = File("keys", std::string("key-a=") + kKeyA + "\nkey-b=" + kKeyB + "\n");
  // The reader reads codes with the new key A, so that the writes pass their check.
  const std::string readKey = File("read", std::string("key=") + kKeyA + "\n");
  int status = -1;
  std::string err;
  Run({port, "write-params", "--block", "4", "--size", "4", "--keys-file", readKey, "--journal",
       Journal()},
      status, err);
  ASSERT_EQ(status, 0) << err;

  auto cli = Cli({"--json", port, "write-code", "--block", "4", "--code", "7", "--keys-file", keys,
                  "--wait", "120", "--journal", Journal()});
  ASSERT_TRUE(WaitStderr("поднесите карту", 1)) << ReadText(FDir + "/cli.err");
  const std::string cmdline = ReadText("/proc/" + std::to_string(cli->Pid()) + "/cmdline");
  EXPECT_NE(cmdline.find("--keys-file"), std::string::npos) << cmdline;
  EXPECT_EQ(KeyIn(cmdline), "") << cmdline;
  ASSERT_FALSE(FSim->Command("put 11111111").empty());
  EXPECT_EQ(cli->Wait(60s), 0) << ReadText(FDir + "/cli.err");
  EXPECT_NE(cli->Output().find(std::string("\"trailer\":\"") + kMaskedTrailer + "\""),
            std::string::npos)
      << cli->Output();
  EXPECT_EQ(KeyIn(cli->Output() + ReadText(FDir + "/cli.err")), "");

  // The trailer read back with the new key A.
  std::string out = Run({port, "read-block", "--block", "7", "--keys-file", readKey}, status, err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(out.rfind(std::string("Блок 7: ") + kMaskedTrailer + "\n", 0), 0u) << out;
  out =
      Run({port, "read-block", "--block", "7", "--keys-file", readKey, "--show-keys"}, status, err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(out.find("**"), std::string::npos) << out;
  EXPECT_NE(out.find("78 77 88 00"), std::string::npos) << out;

  // The next card: a batch of one, keys masked.
  ASSERT_FALSE(FSim->Command("remove").empty());
  ASSERT_FALSE(FSim->Command("put 22222222").empty());
  out = Run({"--json", port, "write-code", "--block", "4", "--code", "8", "--count", "1",
             "--keys-file", keys, "--journal", Journal()},
            status, err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(out.find(std::string("\"trailer\":\"") + kMaskedTrailer + "\""), std::string::npos)
      << out;
  EXPECT_EQ(KeyIn(out + err), "");

  // Its keys changed once more, given on standard input in the command line's order, shown in
  // clear on request.
  std::filesystem::remove(FDir + "/cli.err");
  cli = Cli({"--json", port, "write-code", "--block", "4", "--code", "9", "--old-key-b", "-",
             "--key-b", "-", "--key-a", "-", "--show-keys", "--journal", Journal()});
  cli->Write(std::string(kKeyB) + "\n" + "C0C1C2C3C4C5\n" + kKeyA + "\n");
  cli->CloseStdin();
  EXPECT_EQ(cli->Wait(60s), 0) << ReadText(FDir + "/cli.err");
  EXPECT_NE(cli->Output().find("\"trailer\":\"A0 A1 A2 A3 A4 A5 78 77 88 00 C0 C1 C2 C3 C4 C5\""),
            std::string::npos)
      << cli->Output();
  EXPECT_EQ(ReadText(FDir + "/cli.err").find("внимание"), std::string::npos);
}

// On a terminal a key given as "-" is asked for without echo; the echo comes back after the
// answer, Ctrl+C and Ctrl+\.
TEST_F(TKeysCliTest, PromptWithoutEchoOnATerminal) {
  const std::string port = StartSimProcess({"--card", "written"});
  const std::vector<std::string> args = {KIREN_CLI_PATH, port, "read-block", "--block", "4",
                                         "--key",        "-"};
  const char prompt[] = "Ключ --key (ввод не отображается): ";
  {
    TPtyCli cli(args, FEnv);
    ASSERT_TRUE(cli.WaitFor(prompt)) << cli.Output();
    EXPECT_FALSE(cli.EchoOn());
    cli.Type("A0A1A2A3A4A5\n");
    EXPECT_EQ(cli.Wait(), 0) << cli.Output();
    EXPECT_TRUE(cli.EchoOn());
    EXPECT_NE(cli.Output().find("Блок 4: 01 23 45 67 89"), std::string::npos) << cli.Output();
    EXPECT_EQ(KeyIn(cli.Output()), "") << cli.Output();
  }
  for (const char* stop : {"\x03", "\x1c"}) {  // Ctrl+C, Ctrl+\ half way
    SCOPED_TRACE(stop[0] == 3 ? "Ctrl+C" : "Ctrl+\\");
    TPtyCli cli(args, FEnv);
    ASSERT_TRUE(cli.WaitFor(prompt)) << cli.Output();
    cli.Type(std::string("A0A1") + stop);
    EXPECT_EQ(cli.Wait(), 1) << cli.Output();
    EXPECT_TRUE(cli.EchoOn());
    EXPECT_NE(cli.Output().find("Прервано"), std::string::npos) << cli.Output();
  }
}

}  // namespace
}  // namespace kiren::test
