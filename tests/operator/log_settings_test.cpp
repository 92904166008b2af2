// [Log] of settings.ini: keys stay hidden unless the file turns masking off in so many words;
// debug logs are kept for the whole days it says.
#include "operator/log_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace kiren::op {
namespace {

// A value that cannot be read keeps its default and is named in Problems.
TEST(LogSettings, ValuesAreTakenOnlyWhenTheyCanBeRead) {
  constexpr int kDefault = kDefaultLogKeepDays;
  const struct {
    const char* Ini;
    bool Mask;
    int Days;
    bool Problem;
  } cases[] = {
      {"", true, kDefault, false},
      {"[Log]\n", true, kDefault, false},
      {"[Log]\nMaskKeys=1\n", true, kDefault, false},
      {"[Log]\nMaskKeys= Yes \n", true, kDefault, false},
      {"[Log]\nMaskKeys=0\n", false, kDefault, false},
      {"[Log]\nMaskKeys=off\n", false, kDefault, false},
      {"[Log]\nMaskKeys=FALSE\n", false, kDefault, false},
      {"[Log]\nMaskKeys=\n", true, kDefault, true},
      {"[Log]\nMaskKeys=2\n", true, kDefault, true},
      {"[Log]\nMaskKeys=0,1\n", true, kDefault, true},
      {"[Common]\nMaskKeys=0\n", true, kDefault, false},
      {"\xff\xfe[Log\nMaskKeys=0\n", true, kDefault, false},
      {"[Log]\nKeepDays=0\n", true, 0, false},
      {"[Log]\nKeepDays=7\n", true, 7, false},
      {"[Log]\nKeepDays=-1\n", true, kDefault, true},
      {"[Log]\nKeepDays=1.5\n", true, kDefault, true},
      {"[Log]\nKeepDays=99999999999\n", true, kDefault, true},
      {"[Log]\nKeepDays=\n", true, kDefault, true},
  };
  for (const auto& c : cases) {
    const TLogSettings s = ParseLogSettings(c.Ini);
    EXPECT_EQ(s.MaskKeys, c.Mask) << c.Ini;
    EXPECT_EQ(s.KeepDays, c.Days) << c.Ini;
    EXPECT_EQ(!s.Problems.empty(), c.Problem) << c.Ini;
  }
}

// A link in settings.ini's place is not read: another user could point it at a file that
// turns masking off.
TEST(LogSettings, AMissingFileOrALinkGivesTheDefaults) {
  test::TTempDir dir;
  const std::string target = dir.Path() + "/other.ini", link = dir.Path() + "/settings.ini";
  std::ofstream(target) << "[Log]\nMaskKeys=0\nKeepDays=7\n";
  std::vector<std::string> paths = {"/nonexistent/settings.ini"};
  // Windows gives symbolic links only to users holding the privilege for them (Wine: to none);
  // without one the link case is left out there.
  std::error_code linkError;
  std::filesystem::create_symlink(target, link, linkError);
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
#endif
  if (!linkError)
    paths.push_back(link);
  else
    std::cerr << "no symbolic link (" << linkError.message() << "): the link case is left out\n";
  ASSERT_FALSE(ReadLogSettings(target).MaskKeys);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const TLogSettings s = ReadLogSettings(path);
    EXPECT_TRUE(s.MaskKeys);
    EXPECT_EQ(s.KeepDays, kDefaultLogKeepDays);
    EXPECT_TRUE(s.Problems.empty());
  }
}

}  // namespace
}  // namespace kiren::op
