#include "operator/journal_open.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/user_files.h"
#include "journal/journal_open.h"
#include "journal/sqlite_journal.h"
#include "logging/program_dir.h"

namespace kiren::op {

namespace {

const char kNotJournaledNote[] =
    "Операции с картами не заносятся в журнал, пока это не исправлено.";

TJournalOpening NotOpened(std::string ALocation, TJournalError AError) {
  TJournalOpening opening;
  opening.Location = std::move(ALocation);
  opening.ErrorKind = AError.Kind;
  opening.Error = std::move(AError.Message) + " " + kNotJournaledNote;
  return opening;
}

}  // namespace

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
    AOptions.Settings = settings.value();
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
