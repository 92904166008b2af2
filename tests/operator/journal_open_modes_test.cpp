// Where the journal and the station's settings are taken from when the program folder is open
// to others or holds a link: Unix modes and symbolic links, so Linux only (on Windows the
// folders' ACLs are checked by object_access_windows.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "operator/issuing.h"

namespace kiren::op {
namespace {

TEST(IssuingJournalOpen, UsualPlaceBesideTheProgramOrInUserData) {
  const auto base = std::filesystem::temp_directory_path() / "kiren_issuing_open";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "prog");
  std::filesystem::permissions(base / "prog", std::filesystem::perms(0755));
  TJournalOptions options{.ProgramDir = (base / "prog").string() + "/",
                          .UserDataHome = (base / "data").string()};
  EXPECT_EQ(JournalPathFor(options), (base / "prog" / "journal.sqlite3").string());
  TJournalOpening opening = OpenJournal(options);
  EXPECT_TRUE(opening.Ok()) << opening.Error;
  EXPECT_EQ(opening.Location, (base / "prog" / "journal.sqlite3").string());
  EXPECT_EQ(opening.Warning, "");
  opening = {};

  // A program folder others may write into: the journal there could be swapped or planted
  // by them, so the user's one is kept, and the operator is told which file is passed over.
  std::filesystem::permissions(base / "prog", std::filesystem::perms(0777));
  opening = OpenJournal(options);
  EXPECT_TRUE(opening.Ok()) << opening.Error;
  const std::string user = (base / "data" / "kiren" / "journal.sqlite3").string();
  EXPECT_EQ(opening.Location, user);
  EXPECT_NE(opening.Warning.find((base / "prog" / "journal.sqlite3").string()), std::string::npos)
      << opening.Warning;
  EXPECT_NE(opening.Warning.find("могут писать другие пользователи"), std::string::npos)
      << opening.Warning;
  EXPECT_NE(opening.Warning.find(user), std::string::npos) << opening.Warning;
  opening = {};

  options.Path = (base / "elsewhere.sqlite3").string();
  EXPECT_EQ(JournalPathFor(options), options.Path);
  std::filesystem::remove_all(base);
}

// settings.ini, whose [Journal] chooses the journal: beside the program only in a folder closed
// to others, and never read through a link planted in its place. What was passed over or
// refused is said with the journal's notes.
TEST(IssuingJournalOpen, StationSettingsAreNotTakenFromWhereOthersCouldPlantThem) {
  namespace fs = std::filesystem;
  const auto base = fs::temp_directory_path() / "kiren_station_settings";
  fs::remove_all(base);
  fs::create_directories(base / "prog");
  fs::permissions(base / "prog", fs::perms(0777));
  const std::string config = (base / "config").string();
  const std::string beside = (base / "prog" / "settings.ini").string();
  const std::string user = config + "/kiren/settings.ini";
  // Settings that would refuse the journal, were they read.
  const std::string planted = (base / "planted.ini").string();
  std::ofstream(planted) << "[Journal]\nBackend=oracle\n";
  std::ofstream(beside) << "[Journal]\nBackend=oracle\n";

  TSettingsLocation settings = SettingsLocationFor((base / "prog").string(), config);
  EXPECT_EQ(settings.Path, user);
  EXPECT_NE(settings.Warning.find(beside), std::string::npos) << settings.Warning;
  const TJournalOptions journal{.Path = (base / "journal.sqlite3").string()};
  TJournalOpening opening = OpenStationJournal(
      {.ProgramDir = (base / "prog").string(), .UserDataHome = (base / "data").string()}, settings);
  EXPECT_TRUE(opening.Ok()) << opening.Error;
  EXPECT_NE(opening.Warning.find(settings.Warning), std::string::npos) << opening.Warning;
  opening = {};

  // A link in the place of settings.ini: beside the program it is passed over for the user's
  // file; in the place used it is not read, and the journal it would choose is not opened.
  fs::permissions(base / "prog", fs::perms(0755));
  fs::remove(beside);
  fs::create_symlink(planted, beside);
  settings = SettingsLocationFor((base / "prog").string(), config);
  EXPECT_EQ(settings.Path, user);
  EXPECT_NE(settings.Warning.find("ссылка"), std::string::npos) << settings.Warning;
  fs::create_directories(config + "/kiren");
  fs::create_symlink(planted, user);
  opening = OpenStationJournal(
      {.ProgramDir = (base / "prog").string(), .UserDataHome = (base / "data").string()}, settings);
  EXPECT_FALSE(opening.Ok());
  EXPECT_NE(opening.Error.find("Не удалось прочитать файл настроек"), std::string::npos)
      << opening.Error;
  EXPECT_NE(opening.Error.find(user), std::string::npos) << opening.Error;
  EXPECT_EQ(opening.Error.find("oracle"), std::string::npos) << opening.Error;
  // A journal named on the command line does not need the settings; the link is still said.
  opening = OpenStationJournal(journal, {user});
  EXPECT_TRUE(opening.Ok()) << opening.Error;
  EXPECT_NE(opening.Warning.find("на месте «" + user + "» ссылка"), std::string::npos)
      << opening.Warning;
  opening = {};
  fs::remove_all(base);
}

}  // namespace
}  // namespace kiren::op
