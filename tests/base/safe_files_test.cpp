// Reading and replacing files that another user must not redirect, on every system: a link
// planted in a file's place is refused when read and replaced itself when written, and a
// failed replacement leaves nothing behind.
#include "base/safe_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace kiren {
namespace {

namespace fs = std::filesystem;

class TSafeFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& AName) const { return FDir.Path() + "/" + AName; }
  // A UTF-8 path as the file system's (wide on Windows, whatever the code page).
  static fs::path U8(const std::string& APath) {
    return fs::path(std::u8string(APath.begin(), APath.end()));
  }
  static void Put(const std::string& APath, const std::string& AText) {
    std::ofstream(U8(APath), std::ios::binary | std::ios::trunc) << AText;
  }
  static std::string Text(const std::string& APath) {
    std::ifstream in(U8(APath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A symbolic link ALink to ATarget; false where the system does not let this user make one.
  static bool Link(const std::string& ATarget, const std::string& ALink) {
    std::error_code ec;
    fs::create_symlink(ATarget, ALink, ec);
    return !ec && fs::is_symlink(ALink);
  }

  test::TTempDir FDir{"kiren-safe-files"};
};

TEST_F(TSafeFiles, ReadingGivesAFileWholeAndRefusesALinkAndAFolder) {
  const std::string kText("[Common]\r\nBlockNo=8\0\xC0", 21);
  Put(Path("real.ini"), kText);
  fs::create_directory(Path("folder.ini"));
  const bool links = Link(Path("real.ini"), Path("link.ini"));
  const struct {
    const char* Name;
    TFileRead Result;
    const char* Why;  // part of the reason
  } cases[] = {
      {"real.ini", TFileRead::Read, ""},
      {"missing.ini", TFileRead::Missing, ""},
      {"folder.ini", TFileRead::Refused, "не является обычным файлом"},
      {"link.ini", TFileRead::Refused, "ссылка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) == "link.ini" && !links)
      continue;
    std::string text = "stale", why;
    EXPECT_EQ(ReadFileNoFollow(Path(c.Name), text, why), c.Result);
    EXPECT_EQ(text, c.Result == TFileRead::Read ? kText : "");
    if (c.Result == TFileRead::Refused) {
      EXPECT_NE(why.find(c.Why), std::string::npos) << why;
      EXPECT_NE(why.find(Path(c.Name)), std::string::npos) << why;
    }
  }
}

TEST_F(TSafeFiles, WritingReplacesTheFileOrALinkItselfAndLeavesNoTemporaryFile) {
  const std::string content("new\0content\r\n", 13);
  Put(Path("old.ini"), "old");
  Put(Path("target.ini"), "someone else's");
  const bool links = Link(Path("target.ini"), Path("planted.ini"));
  for (const char* name : {"new.ini", "old.ini", "настройки.ini", "planted.ini"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "planted.ini" && !links)
      continue;
    std::string error;
    ASSERT_TRUE(WritePrivateFile(Path(name), content, error)) << error;
    EXPECT_FALSE(fs::is_symlink(U8(Path(name))));
    EXPECT_TRUE(fs::is_regular_file(U8(Path(name))));
    EXPECT_EQ(Text(Path(name)), content);
    std::string read, why;
    EXPECT_EQ(ReadFileNoFollow(Path(name), read, why), TFileRead::Read) << why;
    EXPECT_EQ(read, content);
  }
  EXPECT_EQ(Text(Path("target.ini")), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()),
            links ? 5 : 4)
      << "no temporary file left behind";
}

TEST_F(TSafeFiles, FailedReplacementSaysWhyAndLeavesNothing) {
  Put(Path("shared.ini"), "old");
  fs::create_directory(Path("taken"));
  // A replacement that cannot be put in place is removed; the file stays as it was.
  std::string why;
  const std::string temp = CreateFileBeside(Path("shared.ini"), "lost", why);
  ASSERT_FALSE(temp.empty()) << why;
  EXPECT_FALSE(ReplaceWith(temp, Path("no/such/folder.ini"), why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(Text(Path("shared.ini")), "old");

  // No folder to write in, and a folder in the way, which is not replaced.
  for (const char* name : {"no/such/dir/x.csv", "taken"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(WritePrivateFile(Path(name), "x", error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(fs::is_directory(Path("taken")));
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 2)
      << "no temporary file left behind";
}

}  // namespace
}  // namespace kiren
