// Files another user must not redirect or read: settings.ini and the journal beside the program
// only in a folder of the user's own that others cannot write, settings.ini and exports read
// and replaced without following a link planted in their place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "base/safe_files.h"
#include "base/user_files.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

namespace fs = std::filesystem;

class TPrivateFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& AName) const { return FDir.Path() + "/" + AName; }
  static void Put(const std::string& APath, const std::string& AText) {
    std::ofstream(APath, std::ios::binary | std::ios::trunc) << AText;
  }
  static std::string Text(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t Mode(const std::string& APath) {
    struct stat st {};
    return ::lstat(APath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  test::TTempDir FDir{"kiren-private-files"};
};

TEST_F(TPrivateFiles, ReadingRefusesALinkAndWhatIsNoFile) {
  Put(Path("real.ini"), "[Common]\nBlockNo=8\n");
  ASSERT_EQ(::symlink(Path("real.ini").c_str(), Path("link.ini").c_str()), 0);
  ASSERT_EQ(::symlink(Path("gone.ini").c_str(), Path("dangling.ini").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0600), 0);
  fs::create_directory(Path("folder.ini"));
  const struct {
    const char* Name;
    TFileRead Result;
    const char* Why;  // part of the reason
  } cases[] = {
      {"real.ini", TFileRead::Read, ""},
      {"missing.ini", TFileRead::Missing, ""},
      {"link.ini", TFileRead::Refused, "ссылка"},
      {"dangling.ini", TFileRead::Refused, "ссылка"},
      {"pipe.ini", TFileRead::Refused, "не является обычным файлом"},  // and no wait for a writer
      {"folder.ini", TFileRead::Refused, "не является обычным файлом"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = "stale", why;
    EXPECT_EQ(ReadFileNoFollow(Path(c.Name), text, why), c.Result);
    EXPECT_EQ(text, c.Result == TFileRead::Read ? "[Common]\nBlockNo=8\n" : "");
    if (c.Result == TFileRead::Refused) {
      EXPECT_NE(why.find(c.Why), std::string::npos) << why;
      EXPECT_NE(why.find(Path(c.Name)), std::string::npos) << why;
    }
  }
}

// Settings are replaced in two steps (the new file is edited before it is put in place), an
// export in one; both leave a private regular file and write through no link.
TEST_F(TPrivateFiles, ReplacementIsPrivateAndReplacesALinkItself) {
  const auto inTwoSteps = [](const std::string& APath, std::string_view AContent,
                             std::string& AError) {
    const std::string temp = CreateFileBeside(APath, AContent, AError);
    EXPECT_FALSE(temp.empty()) << AError;
    EXPECT_EQ(Mode(temp), 0600u);
    const bool replaced = !temp.empty() && ReplaceWith(temp, APath, AError);
    EXPECT_FALSE(fs::exists(temp));
    return replaced;
  };
  const struct {
    const char* Name;
    std::function<bool(const std::string&, std::string_view, std::string&)> Write;
  } writers[] = {{"in two steps", inTwoSteps}, {"in one", WritePrivateFile}};
  const std::string content("new\0content", 11);
  const mode_t oldMask = ::umask(0);
  for (const auto& w : writers) {
    SCOPED_TRACE(w.Name);
    const std::string dir = Path(w.Name) + "/";
    fs::create_directory(dir);
    // A new file, an existing one readable by others, and links planted in the file's place:
    // to a file of someone else's and to a name not there yet.
    Put(dir + "shared.ini", "old");
    ::chmod((dir + "shared.ini").c_str(), 0644);
    Put(dir + "target.ini", "someone else's");
    ::chmod((dir + "target.ini").c_str(), 0644);
    ASSERT_EQ(::symlink((dir + "target.ini").c_str(), (dir + "planted.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "gone.ini").c_str(), (dir + "dangling.ini").c_str()), 0);
    for (const char* name : {"new.ini", "shared.ini", "planted.ini", "dangling.ini"}) {
      SCOPED_TRACE(name);
      std::string error;
      ASSERT_TRUE(w.Write(dir + name, content, error)) << error;
      EXPECT_FALSE(fs::is_symlink(dir + name));
      EXPECT_TRUE(fs::is_regular_file(dir + name));
      EXPECT_EQ(Mode(dir + name), 0600u);
      EXPECT_EQ(Text(dir + name), content);
    }
    EXPECT_EQ(Text(dir + "target.ini"), "someone else's");
    EXPECT_EQ(Mode(dir + "target.ini"), 0644u);
    EXPECT_FALSE(fs::exists(dir + "gone.ini")) << "a dangling link's target is not created";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5)
        << "no temporary file left behind";
  }
  ::umask(oldMask);
}

// A program file beside the program only in a folder of the user's own that neither group nor
// others may write, and not through a link; otherwise the user's folder, with a warning when
// the folder beside the program could have been written.
TEST_F(TPrivateFiles, ProgramFilesBesideTheProgramOnlyInAClosedFolderOfTheUsersOwn) {
  const std::string prog = Path("bin"), home = Path("config");
  const std::string beside = prog + "/settings.ini", user = home + "/kiren/settings.ini";
  fs::create_directory(prog);
  const auto choose = [&](const std::string& ADir) {
    return ChooseProgramFile(ADir, "settings.ini", TUserFolder::Config, home);
  };
  const struct {
    const char* Name;
    mode_t Mode;
    const char* Warning;  // part of it; "" for none
    bool Beside;
  } cases[] = {
      {"closed folder", 0755, "", true},
      {"writable by the group", 0775, "могут писать другие пользователи", false},
      {"writable by others", 0757, "могут писать другие пользователи", false},
      {"sticky and open to all", 01777, "могут писать другие пользователи", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(::chmod(prog.c_str(), c.Mode), 0);
    for (const std::string& dir : {prog, prog + "/"}) {
      const TProgramFile file = choose(dir);
      EXPECT_EQ(file.Path, c.Beside ? beside : user);
      EXPECT_EQ(ProgramFilePath(dir, "settings.ini", TUserFolder::Config, home), file.Path);
      if (*c.Warning == '\0') {
        EXPECT_EQ(file.Warning, "");
        continue;
      }
      EXPECT_NE(file.Warning.find(c.Warning), std::string::npos) << file.Warning;
      EXPECT_NE(file.Warning.find(beside), std::string::npos) << file.Warning;
      EXPECT_NE(file.Warning.find(user), std::string::npos) << file.Warning;
    }
  }
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);

  // A link in the file's place, even in a closed folder.
  Put(Path("target.ini"), "[Journal]\n");
  ASSERT_EQ(::symlink(Path("target.ini").c_str(), beside.c_str()), 0);
  TProgramFile file = choose(prog);
  EXPECT_EQ(file.Path, user);
  EXPECT_NE(file.Warning.find("ссылка"), std::string::npos) << file.Warning;
  ::unlink(beside.c_str());

  // A folder of another user (only root can make one here).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prog.c_str(), 65534, 65534), 0);
    file = choose(prog);
    EXPECT_EQ(file.Path, user);
    EXPECT_NE(file.Warning.find("принадлежит другому пользователю"), std::string::npos)
        << file.Warning;
    ASSERT_EQ(::chown(prog.c_str(), 0, 0), 0);
  }

  // An installed program's folder, which the user cannot write, or none: the user's folder,
  // silently.
  file = choose(prog + "/missing");
  EXPECT_EQ(file.Path, user);
  EXPECT_EQ(file.Warning, "");
  if (::geteuid() != 0) {  // root may write anywhere
    ASSERT_EQ(::chmod(prog.c_str(), 0555), 0);
    file = choose(prog);
    EXPECT_EQ(file.Path, user);
    EXPECT_EQ(file.Warning, "");
    ::chmod(prog.c_str(), 0755);
  }
}

}  // namespace
}  // namespace kiren
