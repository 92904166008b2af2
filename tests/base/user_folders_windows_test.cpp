// The user's own folders and name on Windows, as the system gives them: the program's files go
// to the local application data folder, and the operator is the logged-in user.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/user_files.h"
#include "base/user_name.h"
#include "base/wide_text.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

std::string Variable(const wchar_t* AName) {
  const wchar_t* value = ::_wgetenv(AName);
  return value ? WideToUtf8(value) : std::string();
}

TEST(UserFoldersWindows, EveryFamilyIsTheLocalApplicationData) {
  const std::string local = Variable(L"LOCALAPPDATA");
  ASSERT_FALSE(local.empty());
  for (const TUserFolder folder : {TUserFolder::Config, TUserFolder::Data, TUserFolder::State}) {
    EXPECT_EQ(UserBaseDir(folder), local);
    EXPECT_EQ(UserBaseDir(folder, "D:/home"), "D:/home");
  }
}

TEST(UserFoldersWindows, ProgramFileBesideAWritableProgramFolderElseLocal) {
  test::TTempDir dir{"kiren-user-files"};
  EXPECT_TRUE(IsWritableDir(dir.Path()));
  EXPECT_EQ(ProgramFilePath(dir.Path(), "settings.ini", TUserFolder::Config),
            dir.Path() + "/settings.ini");
  const std::string missing = dir.Path() + "/missing";
  EXPECT_FALSE(IsWritableDir(missing));
  const TProgramFile file = ChooseProgramFile(missing, "settings.ini", TUserFolder::Config);
  EXPECT_EQ(file.Path, Variable(L"LOCALAPPDATA") + "/kiren/settings.ini");
  EXPECT_EQ(file.Warning, "");
}

TEST(UserNameWindows, LoginNameIsTheLoggedInUser) {
  const std::string name = Variable(L"USERNAME");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(LoginName(), name);
}

}  // namespace
}  // namespace kiren
