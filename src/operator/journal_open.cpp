#include "operator/journal_open.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/user_files.h"
#include "journal/journal_open.h"
#include "journal/sqlite_journal.h"
#include "logging/program_dir.h"
#include "operator/issuing.h"

namespace kiren::op {

namespace {

const char kNotJournaledNote[] =
    "Операции с картами не заносятся в журнал, пока это не исправлено.";

// The process that took the code still runs on this host (it may be writing the card now).
bool StillRunning(std::int64_t APid) {
  if (APid <= 0)
    return false;
  if (APid == ::getpid())
    return true;
  return ::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM;
}

// The code's bytes, most significant first, as few as hold it.
Bytes CodeBytes(std::uint64_t ACode) {
  Bytes bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(ACode & 0xFF));
    ACode >>= 8;
  } while (ACode != 0);
  return bytes;
}

TOperationFacts UnfinishedWriteFacts(const TOpenAllocation& AOpen, const std::string& AStation,
                                     const std::string& ALogin) {
  TOperationFacts facts;
  facts.Operation = TJournalOperation::CardCodeWrite;
  facts.Time = AOpen.Time;
  facts.Station = {AStation, ALogin};
  facts.Card.Uid = AOpen.CardUid;
  facts.Code = CodeBytes(AOpen.Code);
  facts.Series = AOpen.Series;
  MarkResultUnknown(facts, kMsgStoppedDuringWrite);
  return facts;
}

// "100 серии «main» (карта UID 77000001)".
std::string Described(const std::string& ACode, const std::string& ASeries,
                      const std::string& ACardUid) {
  std::string text = ACode;
  if (!ASeries.empty())
    text += " серии «" + ASeries + "»";
  if (!ACardUid.empty())
    text += " (карта UID " + ACardUid + ")";
  return text;
}

std::string RecoveredText(const std::vector<std::string>& AWrites) {
  std::string list;
  for (const std::string& write : AWrites)
    list += (list.empty() ? "" : "; ") + write;
  return std::string(AWrites.size() == 1 ? "Запись кода " : "Запись кодов ") + list +
         " прервана остановкой программы: результат неизвестен, попытка занесена в журнал "
         "выдачи. Проверьте карту.";
}

TJournalOpening NotOpened(std::string ALocation, TJournalError AError) {
  TJournalOpening opening;
  opening.Location = std::move(ALocation);
  opening.ErrorKind = AError.Kind;
  opening.Error = std::move(AError.Message) + " " + kNotJournaledNote;
  return opening;
}

}  // namespace

std::string RecoverUnfinishedWrites(IJournal& AJournal, const std::string& AStation,
                                    const std::string& ALogin) {
  if (!AJournal.Reachable())
    return {};  // not worth a second wait for the server at start; the next start tries
  std::vector<std::string> journaled;
  // Codes of a series: their row is made here from what the allocation recorded.
  if (const auto open = AJournal.OpenAllocations(AStation); open.ok())
    for (const TOpenAllocation& a : open.value())
      if (!StillRunning(a.Pid) &&
          AJournal.Append(JournalRow(UnfinishedWriteFacts(a, AStation, ALogin))).ok())
        journaled.push_back(Described(std::to_string(a.Code), a.Series, a.CardUid));
  // Single writes: their row was recorded with them.
  if (const auto open = AJournal.OpenAttempts(AStation); open.ok())
    for (const TOpenAttempt& a : open.value())
      if (!StillRunning(a.Pid) && AJournal.Append(a.Row).ok())
        journaled.push_back(Described(a.Row.CodeDec, a.Row.Series, a.Row.CardUid));
  return journaled.empty() ? std::string() : RecoveredText(journaled);
}

std::string SettingsPathFor(const std::string& AProgramDir, const std::string& AConfigHome) {
  return ProgramFilePath(AProgramDir.empty() ? ProgramDir() : AProgramDir, "settings.ini",
                         TUserFolder::Config, AConfigHome);
}

TJournalResult<TJournalSettings> ReadJournalSettings(const std::string& APath) {
  std::error_code ec;
  const auto status = std::filesystem::status(APath, ec);
  if (status.type() == std::filesystem::file_type::not_found)
    return TJournalSettings{};
  std::ifstream file(APath, std::ios::binary);
  if (!std::filesystem::is_regular_file(status) || !file)
    return TJournalError{TJournalErrorKind::Io,
                         "Не удалось прочитать файл настроек «" + APath + "»."};
  std::ostringstream text;
  text << file.rdbuf();
  auto settings = ParseJournalSettings(IniSection(text.str(), "Journal"));
  if (!settings.ok())
    return TJournalError{settings.error().Kind, "Раздел [Journal] файла настроек «" + APath +
                                                    "»: " + settings.error().Message};
  return settings;
}

TJournalOpening OpenStationJournal(TJournalOptions AOptions, const std::string& ASettingsPath) {
  const bool chosen =
      !AOptions.Path.empty() || AOptions.Settings.Backend != TJournalBackend::Sqlite;
  if (!chosen) {
    auto settings = ReadJournalSettings(ASettingsPath);
    if (!settings.ok())
      return NotOpened(ASettingsPath, settings.error());
    // An unverified server allowed by the caller (kiren-cli's --register-insecure) stays
    // allowed for the register the settings name.
    const bool allowed = AOptions.Settings.AllowUnverifiedServer;
    AOptions.Settings = settings.value();
    AOptions.Settings.AllowUnverifiedServer |= allowed;
  }
  return OpenJournal(AOptions);
}

std::string JournalInUseText(const std::string& ALocation) {
  return "Журнал выдачи: " + ALocation;
}

std::string JournalPathFor(const TJournalOptions& AOptions) {
  if (!AOptions.Path.empty())
    return AOptions.Path;
  const std::string dir = AOptions.ProgramDir.empty() ? ProgramDir() : AOptions.ProgramDir;
  return JournalFilePath(dir, AOptions.UserDataHome);
}

TJournalOpening OpenJournal(const TJournalOptions& AOptions) {
  TJournalOpening opening;
  opening.Location = JournalPathFor(AOptions);
  auto opened = OpenConfiguredJournal(AOptions.Settings, opening.Location);
  if (opened.ok()) {
    opening.Journal = std::move(opened).value();
    opening.Location = opening.Journal->Location();
    const TStationInfo station = LocalStation();
    opening.Recovered = RecoverUnfinishedWrites(*opening.Journal, station.Station, station.Login);
    for (const std::string& line : opening.Journal->Warnings())
      opening.Warning += (opening.Warning.empty() ? "" : "\n") + line;
    return opening;
  }
  opening.ErrorKind = opened.error().Kind;
  opening.Error = opened.error().Message;
  if (opening.Error.empty())
    opening.Error = "Не удалось открыть журнал выдачи «" + opening.Location + "».";
  opening.Error += std::string(" ") + kNotJournaledNote;
  return opening;
}

}  // namespace kiren::op
