// Private folders on Windows: a folder whose access list lets everyone write is no place for
// files that may hold keys, nor is a file in it that everyone may change.
#include <io.h>

#include <gtest/gtest.h>

#include <string>

#include "base/private_dirs.h"
#include "base/safe_files.h"
#include "support/file_access_windows.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

TEST(PrivateDirsWindows, AFolderEveryoneMayWriteIsNotPrivate) {
  test::TTempDir dir{"kiren-private-dirs"};
  std::string why;
  const std::string made = dir.Path() + "/a/b";
  ASSERT_TRUE(CreatePrivateDirs(made));
  EXPECT_TRUE(IsPrivateDir(made, why)) << why;
  const int fd = OpenPrivateDir(made, why);
  EXPECT_GE(fd, 0) << why;
  if (fd >= 0)
    ::_close(fd);

  const struct {
    const char* Name;
    const wchar_t* Sddl;
    const char* Why;  // empty: private
  } cases[] = {
      {"user, system and administrators", L"D:(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)", ""},
      {"everyone may read", L"D:(A;;FA;;;OW)(A;;FR;;;WD)", ""},
      {"everyone may write", L"D:(A;;FA;;;OW)(A;;FA;;;WD)", "могут писать другие"},
      {"everyone may add files", L"D:(A;;FA;;;OW)(A;;0x1200a9;;;WD)(A;;0x2;;;WD)",
       "могут писать другие"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir.Path() + "/" + c.Name;
    ASSERT_TRUE(CreatePrivateDirs(folder));
    if (!test::SetAccess(folder, c.Sddl))
      GTEST_SKIP() << "the system keeps no access lists here";
    const bool expectPrivate = std::string(c.Why).empty();
    EXPECT_EQ(IsPrivateDir(folder, why), expectPrivate) << why;
    if (!expectPrivate) {
      EXPECT_NE(why.find(c.Why), std::string::npos) << why;
      EXPECT_LT(OpenPrivateDir(folder, why), 0);
    }
  }
}

}  // namespace
}  // namespace kiren
