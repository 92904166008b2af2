/*
 * Resolves a command's key options from its arguments, a keys file, standard input or a prompt
 * without echo, and hides key values typed on the command line. HideKeyArguments overwrites key
 * values in argv with '*'. ResolveKeys then warns about keys given as arguments, merges the
 * name=value lines of --keys-file, and finally replaces each key given as "-" with a line from
 * standard input or from a hidden prompt. Standard input serves only one of these: --keys-file -
 * together with a key given as "-" is refused.
 */
#include "cli/key_sources.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string_view>

#include "base/secure_wipe.h"
#include "cli/key_input.h"
#include "cli/platform_texts.h"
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

// Only blanks, tabs and carriage returns are trimmed; an all-blank text gives "".
std::string Trimmed(const std::string& AText) {
  const auto first = AText.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return AText.substr(first, AText.find_last_not_of(" \t\r") - first + 1);
}

// Reads standard input: up to the end of a line when AOneLine (the line break is dropped),
// else to its end. False when it ended before anything was read for a line.
bool ReadStdin(bool AOneLine, std::string& AText) {
  // Every byte is preceded by a wait, so an interruption during the wait throws
  // TKeyInputInterrupted. For one line, input that ends after some text counts as a final line
  // without a line break.
  for (;;) {
    if (!WaitStdin())
      throw TKeyInputInterrupted();
    char ch = 0;
    const TStdinByte got = ReadStdinByte(ch);
    if (got == TStdinByte::Again)
      continue;
    if (got == TStdinByte::End)
      return !AOneLine || !AText.empty();
    if (AOneLine && ch == '\n')
      return true;
    AText += ch;
    if (AText.size() > kMaxKeysFileSize)
      throw TUsageError("стандартный ввод: слишком длинный текст для ключей");
  }
}

// One key typed at the terminal, the prompt on stderr naming its option once the echo is off.
std::string PromptKey(const std::string& AOption) {
  // TEchoOff lives only inside the try, so the echo is back on before the line break is printed,
  // both on success and when the interruption is rethrown.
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
  // For a CRLF line, ReadStdin drops only the '\n', so the '\r' is removed here; PromptKey does
  // not strip it.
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
  // A terminal on standard input is refused here, because a whole keys file typed there would be
  // echoed; the message points to giving a key as "-" instead.
  if (StdinIsTerminal())
    throw TUsageError(
        "--keys-file -: стандартный ввод — терминал; чтобы ввести ключ без эха, задайте его как "
        "«-», например --key-a -");
  std::string text;
  // The result is ignored: an empty input gives an empty text, which ParseKeyLines turns into no
  // keys.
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
            << " другим пользователям машины (" << platform_texts::kCommandLineSeenIn
            << "); задавайте ключи в --keys-file ФАЙЛ "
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

// Lines are counted from 1, blank and '#' lines included, so errors name the line as it stands in
// the file. The name is trimmed, but the value keeps its blanks and loses only a final '\r'. For
// example, "key-a = FF\r\n" gives the name "key-a" and the value " FF". A repeated name is refused
// with the line number of its first occurrence.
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
    // The line is split at its first '=', so a value may itself contain '='.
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
  std::string problem;
  // Failure shows only through problem, and the text is empty then.
  std::string text = ReadOwnKeysFile(APath, kMaxKeysFileSize, problem);
  if (!problem.empty())
    throw TUsageError(FileError(APath, problem));
  return text;
}

void ResolveKeys(TArgs& AArgs) {
  const std::vector<std::string> names = KeyOptions(*AArgs.Command);
  std::vector<std::string> fromStdin;
  std::vector<std::string> fromArgs;
  // Both lists follow OptionOrder, so warnings and prompts come in the order the options were
  // given.
  for (const auto& name : AArgs.OptionOrder)
    if (IsKeyOption(name))
      (AArgs.Options[name] == kStdinName ? fromStdin : fromArgs).push_back(name);
  WarnArgumentKeys(fromArgs);

  if (AArgs.KeysFile) {
    if (names.empty())
      throw TUsageError(std::string("команда ") + AArgs.Command->Name + " не принимает ключей");
    // Both the keys file and a key given as "-" would read standard input to its end, so they
    // cannot be combined.
    if (*AArgs.KeysFile == kStdinName && !fromStdin.empty())
      throw TUsageError("--" + fromStdin.front() +
                        " -: стандартный ввод уже занят параметром --keys-file -");
    std::string text = KeysFileText(*AArgs.KeysFile);
    auto values = ParseKeyLines(text, names);
    SecureWipe(text);
    for (auto& [name, value] : values) {
      // A key both in the file and on the command line is refused, so that neither value silently
      // overrides the other. Names repeated within the file were already refused by ParseKeyLines.
      if (AArgs.Options.count(name) != 0)
        throw TUsageError("--keys-file: ключ " + name + " задан и в командной строке (--" + name +
                          ")");
      AArgs.Options[name] = value;
      // This wipes the map's own copy after it has been stored in Options.
      SecureWipe(value);
    }
  }
  // Keys given as "-" are read last, after the keys file.
  const bool terminal = StdinIsTerminal();
  for (const auto& name : fromStdin)
    AArgs.Options[name] = terminal ? PromptKey(name) : StdinLine(name);
}

void HideKeyArguments(int AArgc, char** AArgv) {
  std::vector<std::string> hidden;
  hidden.reserve(static_cast<std::size_t>(AArgc));  // no copy of a key left behind by growing
  const auto hide = [&hidden](char* AValue) {
    // A value of "-" means the key will be read from standard input, so it is kept as it is.
    if (std::strcmp(AValue, "-") == 0)
      return;
    hidden.emplace_back(AValue);
    std::memset(AValue, '*', std::strlen(AValue));
  };
  // Both --name=value and --name value are hidden; the name is the text between "--" and the first
  // '=' or the end. For example, in "--key-a=FFFF", '=' is at index 7, so the name is the 5
  // characters "key-a". A key option given as the last argument, with no value after it, is left
  // alone.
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
  // The system's command line is searched with the original values; their copies are wiped after
  // that.
  HideInSystemCommandLine(hidden);
  for (std::string& value : hidden)
    SecureWipe(value);
}

}  // namespace kiren::cli
