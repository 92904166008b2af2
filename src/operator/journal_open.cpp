/*
 * Opens the station's issuing journal and reports the outcome in a TJournalOpening: the location,
 * the journal or the error, warnings, and the text of recovered writes. OpenStationJournal reads
 * the settings file's [Journal] section unless the caller chose a path or a non-Sqlite back end,
 * then calls OpenJournal. OpenJournal picks the file, opens it through OpenConfiguredJournal, and
 * on success runs RecoverUnfinishedWrites, which journals writes left open by processes that are
 * no longer running. AddNote puts extra notes among the warnings of an open journal or after the
 * error of one that failed.
 */
#include "operator/journal_open.h"

#include <utility>

#include "base/safe_files.h"
#include "base/user_files.h"
#include "journal/journal_open.h"
#include "journal/sqlite_journal.h"
#include "logging/program_dir.h"
#include "operator/issuing.h"
#include "operator/process_alive.h"

namespace kiren::op {

namespace {

const char kNotJournaledNote[] =
    "Операции с картами не заносятся в журнал, пока это не исправлено.";

// The code's bytes, most significant first, as few as hold it.
Bytes CodeBytes(std::uint64_t ACode) {
  Bytes bytes;
  // The do-while gives 0 one byte; e.g. 100 gives {0x64} and 0x1234 gives {0x12, 0x34}.
  do {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(ACode & 0xFF));
    ACode >>= 8;
  } while (ACode != 0);
  return bytes;
}

// Builds the row for a series code whose result never came; reader and check stay empty, and
// MarkResultUnknown makes it a not-done row.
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
  // The wording switches between one code and several, joined by "; ".
  return std::string(AWrites.size() == 1 ? "Запись кода " : "Запись кодов ") + list +
         " прервана остановкой программы: результат неизвестен, попытка занесена в журнал "
         "выдачи. Проверьте карту.";
}

TJournalOpening NotOpened(std::string ALocation, TJournalError AError) {
  TJournalOpening opening;
  opening.Location = std::move(ALocation);
  opening.ErrorKind = AError.Kind;
  // The journal's message is followed by the note that operations are not journaled.
  opening.Error = std::move(AError.Message) + " " + kNotJournaledNote;
  return opening;
}

// A note the operator should read with the journal's: among the warnings of an open journal,
// after the error of one that is not.
void AddNote(TJournalOpening& AOpening, const std::string& ANote) {
  if (ANote.empty())
    return;
  // The choice rests on Ok(): warnings for an open journal, the error for one that did not open.
  std::string& text = AOpening.Ok() ? AOpening.Warning : AOpening.Error;
  text += (text.empty() ? "" : "\n") + ANote;
}

// The journal file of AOptions, and why the one beside the program was passed over.
TProgramFile JournalFileFor(const TJournalOptions& AOptions) {
  if (!AOptions.Path.empty())
    return {AOptions.Path, {}};
  const std::string dir = AOptions.ProgramDir.empty() ? ProgramDir() : AOptions.ProgramDir;
  return ChooseProgramFile(dir, kJournalFileName, TUserFolder::Data, AOptions.UserDataHome);
}

}  // namespace

std::string RecoverUnfinishedWrites(IJournal& AJournal, const std::string& AStation,
                                    const std::string& ALogin) {
  // When the journal cannot be reached nothing is tried and the text is empty.
  if (!AJournal.Reachable())
    return {};  // not worth a second wait for the server at start; the next start tries
  std::vector<std::string> journaled;
  // Codes of a series: their row is made here from what the allocation recorded.
  if (const auto open = AJournal.OpenAllocations(AStation); open.ok())
    for (const TOpenAllocation& a : open.value())
      if (!ProcessAlive(a.Pid) &&
          AJournal.Append(JournalRow(UnfinishedWriteFacts(a, AStation, ALogin))).ok())
        journaled.push_back(Described(std::to_string(a.Code), a.Series, a.CardUid));
  // Single writes: their row was recorded with them.
  if (const auto open = AJournal.OpenAttempts(AStation); open.ok())
    for (const TOpenAttempt& a : open.value())
      if (!ProcessAlive(a.Pid) && AJournal.Append(a.Row).ok())
        journaled.push_back(Described(a.Row.CodeDec, a.Row.Series, a.Row.CardUid));
  // An empty text means nothing was recovered.
  return journaled.empty() ? std::string() : RecoveredText(journaled);
}

TSettingsLocation SettingsLocationFor(const std::string& AProgramDir,
                                      const std::string& AConfigHome) {
  TProgramFile file = ChooseProgramFile(AProgramDir.empty() ? ProgramDir() : AProgramDir,
                                        "settings.ini", TUserFolder::Config, AConfigHome);
  return {std::move(file.Path), std::move(file.Warning)};
}

std::string SettingsPathFor(const std::string& AProgramDir, const std::string& AConfigHome) {
  return SettingsLocationFor(AProgramDir, AConfigHome).Path;
}

TJournalResult<TJournalSettings> ReadJournalSettings(const std::string& APath) {
  std::string text, why;
  // A missing file gives default settings without an error; a refused read gives an Io error.
  switch (ReadFileNoFollow(APath, text, why)) {
    case TFileRead::Missing:
      return TJournalSettings{};
    case TFileRead::Refused:
      return TJournalError{TJournalErrorKind::Io,
                           "Не удалось прочитать файл настроек: " + why + "."};
    case TFileRead::Read:
      break;
  }
  auto settings = ParseJournalSettings(IniSection(text, "Journal"));
  if (!settings.ok())
    return TJournalError{settings.error().Kind, "Раздел [Journal] файла настроек «" + APath +
                                                    "»: " + settings.error().Message};
  return settings;
}

TJournalOpening OpenStationJournal(TJournalOptions AOptions, const TSettingsLocation& ASettings) {
  // An explicit path or a non-Sqlite back end counts as chosen, and then the settings file is not
  // read.
  const bool chosen =
      !AOptions.Path.empty() || AOptions.Settings.Backend != TJournalBackend::Sqlite;
  std::string note = ASettings.Warning;
  if (!chosen) {
    auto settings = ReadJournalSettings(ASettings.Path);
    if (!settings.ok()) {
      TJournalOpening opening = NotOpened(ASettings.Path, settings.error());
      AddNote(opening, note);
      return opening;
    }
    // An unverified server allowed by the caller (kiren-cli's --register-insecure) stays
    // allowed for the register the settings name.
    const bool allowed = AOptions.Settings.AllowUnverifiedServer;
    // The file's settings replace the caller's, except for the flag, which is ORed back in.
    AOptions.Settings = settings.value();
    AOptions.Settings.AllowUnverifiedServer |= allowed;
  } else if (IsSymbolicLink(ASettings.Path)) {
    note += (note.empty() ? "" : "\n") + std::string("Файл настроек не читается: на месте «") +
            ASettings.Path + "» ссылка.";
  }
  TJournalOpening opening = OpenJournal(AOptions);
  AddNote(opening, note);
  return opening;
}

std::string JournalInUseText(const std::string& ALocation) {
  return "Журнал выдачи: " + ALocation;
}

std::string JournalPathFor(const TJournalOptions& AOptions) {
  return JournalFileFor(AOptions).Path;
}

TJournalOpening OpenJournal(const TJournalOptions& AOptions) {
  TJournalOpening opening;
  const TProgramFile file = JournalFileFor(AOptions);
  opening.Location = file.Path;
  // Where the file is matters only when the journal is the file.
  const std::string note =
      AOptions.Settings.Backend == TJournalBackend::Sqlite ? file.Warning : std::string();
  auto opened = OpenConfiguredJournal(AOptions.Settings, opening.Location);
  if (opened.ok()) {
    opening.Journal = std::move(opened).value();
    // On success the location becomes the journal's own, replacing the file path.
    opening.Location = opening.Journal->Location();
    const TStationInfo station = LocalStation();
    // Recovery runs at every successful open, with this process's host name and login.
    opening.Recovered = RecoverUnfinishedWrites(*opening.Journal, station.Station, station.Login);
    for (const std::string& line : opening.Journal->Warnings())
      opening.Warning += (opening.Warning.empty() ? "" : "\n") + line;
    AddNote(opening, note);
    return opening;
  }
  opening.ErrorKind = opened.error().Kind;
  opening.Error = opened.error().Message;
  // A fallback message for an error without text, naming the location.
  if (opening.Error.empty())
    opening.Error = "Не удалось открыть журнал выдачи «" + opening.Location + "».";
  opening.Error += std::string(" ") + kNotJournaledNote;
  AddNote(opening, note);
  return opening;
}

}  // namespace kiren::op
