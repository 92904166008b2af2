#include "cli/key_sources.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "base/secure_wipe.h"
#include "cli/session.h"

namespace kiren::cli {

namespace {

const char kStdinName[] = "-";
// A keys file holds a handful of short lines; anything much larger is not one.
constexpr std::size_t kMaxKeysFileSize = 64 * 1024;

std::string Joined(const std::vector<std::string>& ANames, const std::string& APrefix) {
  std::string text;
  for (const auto& name : ANames)
    text += (text.empty() ? "" : ", ") + APrefix + name;
  return text;
}

std::string LineError(std::size_t ALine, const std::string& AText) {
  return "--keys-file: строка " + std::to_string(ALine) + ": " + AText;
}

std::string Trimmed(const std::string& AText) {
  const auto first = AText.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return AText.substr(first, AText.find_last_not_of(" \t\r") - first + 1);
}

// Waits until standard input can be read, with the stop signals let through only while
// waiting, so that one arriving just before the wait is not missed. False when interrupted.
bool WaitStdin() {
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP})
    sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &before);
  int ready = -1;
  while (!gInterrupted) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ready = ppoll(&input, 1, nullptr, &before);
    if (ready > 0 || (ready < 0 && errno != EINTR))
      break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return !gInterrupted;
}

// Reads standard input: up to the end of a line when AOneLine (the line break is dropped),
// else to its end. False when it ended before anything was read for a line.
bool ReadStdin(bool AOneLine, std::string& AText) {
  for (;;) {
    if (!WaitStdin())
      throw TKeyInputInterrupted();
    char ch = 0;
    const ssize_t n = read(STDIN_FILENO, &ch, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return !AOneLine || !AText.empty();
    if (AOneLine && ch == '\n')
      return true;
    AText += ch;
    if (AText.size() > kMaxKeysFileSize)
      throw TUsageError("стандартный ввод: слишком длинный текст для ключей");
  }
}

// Standard input's terminal without echo while it lives; Ctrl+\ and a hang-up end the input
// like Ctrl+C, so that the echo is always switched back on.
class TEchoOff {
 public:
  TEchoOff() {
    FOk = tcgetattr(STDIN_FILENO, &FSaved) == 0;
    if (!FOk)
      return;
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGQUIT, &stop, &FQuit);
    sigaction(SIGHUP, &stop, &FHup);
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~TEchoOff() {
    if (!FOk)
      return;
    tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
    sigaction(SIGQUIT, &FQuit, nullptr);
    sigaction(SIGHUP, &FHup, nullptr);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  static void OnStop(int) { gInterrupted = true; }

  bool FOk = false;
  termios FSaved{};
  struct sigaction FQuit {};
  struct sigaction FHup {};
};

// One key typed at the terminal, the prompt on stderr naming its option once the echo is off.
std::string PromptKey(const std::string& AOption) {
  std::string text;
  bool got = false;
  try {
    TEchoOff quiet;
    std::cerr << "Ключ --" << AOption << " (ввод не отображается): " << std::flush;
    got = ReadStdin(true, text);
  } catch (const TKeyInputInterrupted&) {
    std::cerr << std::endl;
    throw;
  }
  std::cerr << std::endl;
  if (!got)
    throw TUsageError("--" + AOption + ": ключ не введён");
  return text;
}

std::string StdinLine(const std::string& AOption) {
  std::string text;
  if (!ReadStdin(true, text))
    throw TUsageError("--" + AOption + ": стандартный ввод кончился раньше, чем ключ");
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  return text;
}

std::string FileError(const std::string& APath, const std::string& AText) {
  return "--keys-file " + APath + ": " + AText;
}

// The text of --keys-file: the file, or standard input for "-".
std::string KeysFileText(const std::string& APath) {
  if (APath != kStdinName)
    return ReadKeysFile(APath);
  if (isatty(STDIN_FILENO) == 1)
    throw TUsageError(
        "--keys-file -: стандартный ввод — терминал; чтобы ввести ключ без эха, задайте его как "
        "«-», например --key-a -");
  std::string text;
  ReadStdin(false, text);
  return text;
}

// The key options given as arguments: each is named in one line on stderr.
void WarnArgumentKeys(const std::vector<std::string>& ANames) {
  if (ANames.empty())
    return;
  const bool one = ANames.size() == 1;
  std::cerr << "kiren-cli: внимание: " << (one ? "ключ " : "ключи ") << Joined(ANames, "--")
            << (one ? " в командной строке виден" : " в командной строке видны")
            << " другим пользователям машины (ps, /proc); задавайте ключи в --keys-file ФАЙЛ "
               "или как «-» (стандартный ввод или ввод без эха)"
            << std::endl;
}

}  // namespace

bool IsKeyOption(const std::string& AName) {
  static const std::set<std::string> kKeys = {"key", "key-a", "key-b", "old-key-b", "factory-key"};
  return kKeys.count(AName) != 0;
}

std::vector<std::string> KeyOptions(const TCommandSpec& ACommand) {
  std::vector<std::string> names;
  for (const auto& option : ACommand.Options)
    if (IsKeyOption(option.Name))
      names.push_back(option.Name);
  return names;
}

std::map<std::string, std::string> ParseKeyLines(const std::string& AText,
                                                 const std::vector<std::string>& ANames) {
  std::map<std::string, std::string> values;
  std::map<std::string, std::size_t> lines;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < AText.size()) {
    ++number;
    std::size_t end = AText.find('\n', start);
    if (end == std::string::npos)
      end = AText.size();
    const std::string line = AText.substr(start, end - start);
    start = end + 1;
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == '#')
      continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw TUsageError(LineError(number, "ожидается имя=значение"));
    const std::string name = Trimmed(line.substr(0, eq));
    if (std::find(ANames.begin(), ANames.end(), name) == ANames.end())
      throw TUsageError(LineError(number, "неизвестное имя; ожидается " + Joined(ANames, "")));
    if (const auto it = lines.find(name); it != lines.end())
      throw TUsageError(
          LineError(number, name + " уже задан в строке " + std::to_string(it->second)));
    lines[name] = number;
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\r')
      value.pop_back();
    values[name] = value;
  }
  return values;
}

std::string ReadKeysFile(const std::string& APath) {
  const int fd = open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP)
      throw TUsageError(FileError(APath, "символическая ссылка не принимается, укажите сам файл"));
    throw TUsageError(FileError(APath, std::strerror(error)));
  }
  struct stat st {};
  std::string problem;
  if (fstat(fd, &st) != 0)
    problem = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    problem = "не обычный файл";
  else if (st.st_uid != geteuid())
    problem = "файл принадлежит другому пользователю";
  else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
    problem = "файл доступен группе или другим пользователям; выполните chmod 600 " + APath;
  else if (static_cast<std::size_t>(st.st_size) > kMaxKeysFileSize)
    problem = "слишком большой файл для ключей";
  std::string text;
  while (problem.empty()) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      problem = std::strerror(errno);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    SecureWipe(buffer, sizeof buffer);
    if (text.size() > kMaxKeysFileSize)
      problem = "слишком большой файл для ключей";
  }
  close(fd);
  if (!problem.empty()) {
    SecureWipe(text);
    throw TUsageError(FileError(APath, problem));
  }
  return text;
}

void ResolveKeys(TArgs& AArgs) {
  const std::vector<std::string> names = KeyOptions(*AArgs.Command);
  std::vector<std::string> fromStdin;
  std::vector<std::string> fromArgs;
  for (const auto& name : AArgs.OptionOrder)
    if (IsKeyOption(name))
      (AArgs.Options[name] == kStdinName ? fromStdin : fromArgs).push_back(name);
  WarnArgumentKeys(fromArgs);

  if (AArgs.KeysFile) {
    if (names.empty())
      throw TUsageError(std::string("команда ") + AArgs.Command->Name + " не принимает ключей");
    if (*AArgs.KeysFile == kStdinName && !fromStdin.empty())
      throw TUsageError("--" + fromStdin.front() +
                        " -: стандартный ввод уже занят параметром --keys-file -");
    std::string text = KeysFileText(*AArgs.KeysFile);
    auto values = ParseKeyLines(text, names);
    SecureWipe(text);
    for (auto& [name, value] : values) {
      if (AArgs.Options.count(name) != 0)
        throw TUsageError("--keys-file: ключ " + name + " задан и в командной строке (--" + name +
                          ")");
      AArgs.Options[name] = value;
      SecureWipe(value);
    }
  }
  const bool terminal = isatty(STDIN_FILENO) == 1;
  for (const auto& name : fromStdin)
    AArgs.Options[name] = terminal ? PromptKey(name) : StdinLine(name);
}

void HideKeyArguments(int AArgc, char** AArgv) {
  const auto hide = [](char* AValue) {
    if (std::strcmp(AValue, "-") != 0)
      std::memset(AValue, '*', std::strlen(AValue));
  };
  for (int i = 1; i < AArgc; ++i) {
    const std::string_view arg = AArgv[i];
    if (arg.rfind("--", 0) != 0)
      continue;
    const std::size_t equals = arg.find('=');
    if (!IsKeyOption(std::string(arg.substr(2, equals == arg.npos ? arg.npos : equals - 2))))
      continue;
    if (equals != arg.npos)
      hide(AArgv[i] + equals + 1);
    else if (i + 1 < AArgc)
      hide(AArgv[++i]);
  }
}

}  // namespace kiren::cli
