/*
 * Reads section [Log] of settings.ini into TLogSettings. Each recognised key goes to its own
 * reader, which either sets the field or leaves the default in place and adds a Russian line to
 * Problems. Other keys in the section are ignored.
 */
#include "operator/log_settings.h"

#include "base/safe_files.h"
#include "base/text_utils.h"
#include "journal/journal_settings.h"

namespace kiren::op {

namespace {

// Folds only ASCII capitals, so values like TRUE or Off match; any other byte passes unchanged.
std::string Lower(std::string AText) {
  for (char& ch : AText)
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  return AText;
}

void ReadMaskKeys(const std::string& AValue, TLogSettings& AOut) {
  const std::string v = Lower(AValue);
  // The "on" words leave MaskKeys as it is; any other text also keeps keys hidden, but is
  // reported.
  if (v == "0" || v == "false" || v == "no" || v == "off")
    AOut.MaskKeys = false;
  else if (v != "1" && v != "true" && v != "yes" && v != "on")
    AOut.Problems.push_back("settings.ini, раздел [Log]: MaskKeys=" + AValue +
                            " не распознано; ключи в журнале обмена скрыты");
}

void ReadKeepDays(const std::string& AValue, TLogSettings& AOut) {
  int days = 0;
  // "90" gives 90 days; "-1", "36501" or "ninety" keep kDefaultLogKeepDays and add a problem line.
  if (TryStrToInt(AValue, days) && days >= 0 && days <= 36500) {
    AOut.KeepDays = days;
    return;
  }
  AOut.Problems.push_back("settings.ini, раздел [Log]: KeepDays=" + AValue +
                          " не число дней от 0 до 36500; журналы обмена хранятся " +
                          std::to_string(kDefaultLogKeepDays) + " дней");
}

}  // namespace

TLogSettings ParseLogSettings(const std::string& AIniText) {
  TLogSettings out;
  for (const auto& [key, value] : IniSection(AIniText, "Log")) {
    if (key == "MaskKeys")
      ReadMaskKeys(value, out);
    else if (key == "KeepDays")
      ReadKeepDays(value, out);
  }
  return out;
}

TLogSettings ReadLogSettings(const std::string& APath) {
  std::string text, why;
  // Any result other than Read gives the defaults, with no Problems line; the reason in why is
  // dropped.
  if (ReadFileNoFollow(APath, text, why) != TFileRead::Read)
    return {};
  return ParseLogSettings(text);
}

}  // namespace kiren::op
