/*
 * Command-line parsing against a table of TCommandSpec. ParseArgs first takes out the global flags
 * and --keys-file wherever they stand, then reads the port and the command from the leading words,
 * then the command's options and words. Each error is a TUsageError. Option values stay text in
 * TArgs; GetInt and Require check and convert them only when asked.
 */
#include "cli/args.h"

#include <charconv>

namespace kiren::cli {

namespace {

// from_chars takes no blanks or leading '+', and the whole text must be read; the message names
// the option and its bounds.
std::int64_t ParseInt(const std::string& AName, const std::string& AText, std::int64_t AMin,
                      std::int64_t AMax) {
  std::int64_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [ptr, ec] = std::from_chars(AText.data(), end, value);
  if (AText.empty() || ec != std::errc() || ptr != end || value < AMin || value > AMax)
    throw TUsageError("--" + AName + ": ожидается целое число от " + std::to_string(AMin) + " до " +
                      std::to_string(AMax) + ", получено \"" + AText + "\"");
  return value;
}

// Throws instead of returning nullptr, so callers get a command or an error.
const TCommandSpec* FindCommand(const std::string& AName,
                                const std::vector<TCommandSpec>& ACommands) {
  for (const auto& command : ACommands)
    if (AName == command.Name)
      return &command;
  throw TUsageError("неизвестная команда \"" + AName + "\"");
}

const TOptionSpec& FindOption(const std::string& AName, const TCommandSpec& ACommand) {
  for (const auto& option : ACommand.Options)
    if (AName == option.Name)
      return option;
  throw TUsageError(std::string("команда ") + ACommand.Name + " не знает параметра --" + AName);
}

bool IsOption(const std::string& AArg) {
  // A bare "--" is not an option and stays a word.
  return AArg.size() > 2 && AArg.rfind("--", 0) == 0;
}

// "--keys-file FILE" or "--keys-file=FILE" at AArgs[AIndex] into AResult; AIndex then points at
// its last word.
bool TakeKeysFile(const std::vector<std::string>& AArgs, std::size_t& AIndex, TArgs& AResult) {
  static const std::string kName = "--keys-file";
  const std::string& arg = AArgs[AIndex];
  // Only "--keys-file" itself or "--keys-file=..." match; "--keys-filex" is neither.
  if (arg != kName && arg.rfind(kName + "=", 0) != 0)
    return false;
  if (AResult.KeysFile)
    throw TUsageError("параметр --keys-file задан дважды");
  if (arg != kName)
    AResult.KeysFile = arg.substr(kName.size() + 1);
  else if (AIndex + 1 < AArgs.size())
    AResult.KeysFile = AArgs[++AIndex];
  else
    throw TUsageError("параметру --keys-file нужно значение ФАЙЛ");
  return true;
}

}  // namespace

std::string TArgs::Get(const std::string& AName, const std::string& ADefault) const {
  const auto it = Options.find(AName);
  return it == Options.end() ? ADefault : it->second;
}

std::int64_t TArgs::GetInt(const std::string& AName, std::int64_t AMin, std::int64_t AMax,
                           std::int64_t ADefault) const {
  const auto it = Options.find(AName);
  // An option given with a value out of range throws even though a default exists.
  return it == Options.end() ? ADefault : ParseInt(AName, it->second, AMin, AMax);
}

std::int64_t TArgs::Require(const std::string& AName, std::int64_t AMin, std::int64_t AMax) const {
  if (!Has(AName))
    throw TUsageError("не задан параметр --" + AName);
  // The default 0 is never used here, as Has was checked.
  return GetInt(AName, AMin, AMax, 0);
}

TArgs ParseArgs(const std::vector<std::string>& AArgs, const std::vector<TCommandSpec>& ACommands) {
  TArgs args;
  std::vector<std::string> rest;
  // Global flags are removed first, so "--json PORT cmd" and "PORT --json cmd" parse alike.
  for (std::size_t i = 0; i < AArgs.size(); ++i) {
    const std::string& arg = AArgs[i];
    if (TakeKeysFile(AArgs, i, args))
      continue;
    if (arg == "--json")
      args.Json = true;
    else if (arg == "--help" || arg == "-h")
      args.Help = true;
    else if (arg == "--version")
      args.Version = true;
    else if (arg == "--log-keys")
      args.LogKeys = true;
    else if (arg == "--mask-keys")
      continue;
    else if (arg == "--show-keys")
      args.ShowKeys = true;
    else
      rest.push_back(arg);
  }
  std::size_t pos = 0;
  // With a command "read": "read" gives the command and no port; "COM3 read" gives port COM3 and
  // command read; "COM3 --x" gives a port, no command, and then the error below.
  if (pos < rest.size() && !IsOption(rest[pos])) {
    // A first word that names a command is that command (a missing port is reported later);
    // otherwise it is the port.
    const std::string first = rest[pos++];
    bool isCommand = false;
    for (const auto& command : ACommands)
      if (first == command.Name)
        isCommand = true;
    if (isCommand) {
      args.Command = FindCommand(first, ACommands);
    } else {
      args.Port = first;
      if (pos < rest.size() && !IsOption(rest[pos]))
        args.Command = FindCommand(rest[pos++], ACommands);
    }
  }
  if (args.Command == nullptr) {
    // Leftover words are tolerated only with --help or --version.
    if (pos < rest.size() && !args.Help && !args.Version)
      throw TUsageError("не задана команда");
    return args;
  }
  for (; pos < rest.size(); ++pos) {
    const std::string& arg = rest[pos];
    if (!IsOption(arg)) {
      args.Words.push_back(arg);
      continue;
    }
    const auto eq = arg.find('=');
    // The name is the text between "--" and "=": "--block=4" gives "block" with value "4".
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const TOptionSpec& spec = FindOption(name, *args.Command);
    // A repeated option keeps its first place in OptionOrder; its value is the last one given.
    if (args.Options.count(name) == 0)
      args.OptionOrder.push_back(name);
    if (spec.Value == nullptr) {
      if (eq != std::string::npos)
        throw TUsageError("параметр --" + name + " не принимает значения");
      // A flag is stored as "1" so Has finds it.
      args.Options[name] = "1";
    } else if (eq != std::string::npos) {
      args.Options[name] = arg.substr(eq + 1);
    } else if (pos + 1 < rest.size()) {
      // The next word is taken even when it starts with "--".
      args.Options[name] = rest[++pos];
    } else {
      throw TUsageError("параметру --" + name + " нужно значение " + spec.Value);
    }
  }
  return args;
}

}  // namespace kiren::cli
