/*
 * Tests for WritePrivateFile: a written file is mode 0600 whatever the umask and holds exactly the
 * given bytes, an earlier file or a planted link is replaced rather than written through, and a
 * failed write returns a reason and leaves the folder as it was. Content and Mode read the result
 * back.
 */
#include "base/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace kiren {
namespace {

namespace fs = std::filesystem;

// Read in binary and whole, so "\r\n" and embedded NUL bytes compare exactly.
std::string Content(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat, not stat: a link left in the file's place shows as a link, so the S_ISREG checks below
// catch it.
mode_t Mode(const std::string& APath) {
  struct stat st {};
  EXPECT_EQ(::lstat(APath.c_str(), &st), 0) << APath;
  return st.st_mode;
}

TEST(PrivateFile, NewAndReplacedFilesAreTheOwnersAlone) {
  test::TTempDir dir;
  const std::string path = dir.Path() + "/export.csv";
  // Under umask 022 a plain create gives 0644, so 0600 shows the writer sets the mode itself.
  const mode_t old = ::umask(022);
  std::string error;
  ASSERT_TRUE(WritePrivateFile(path, "a;b\r\n", error)) << error;
  EXPECT_EQ(Mode(path) & 07777, 0600u);
  EXPECT_EQ(Content(path), "a;b\r\n");

  // A file there before, readable by all, is replaced by a private one.
  fs::permissions(path, fs::perms::all);
  // The length 3 keeps the NUL; a C string would stop at "x".
  ASSERT_TRUE(WritePrivateFile(path, std::string("x\0y", 3), error)) << error;
  ::umask(old);
  EXPECT_EQ(Mode(path) & 07777, 0600u);
  EXPECT_EQ(Content(path), std::string("x\0y", 3));
  // One entry, export.csv itself; a leftover temporary file would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
      << "no temporary file left behind";
}

TEST(PrivateFile, PlantedLinkIsReplacedNotFollowed) {
  test::TTempDir dir;
  const std::string target = dir.Path() + "/victim";
  const std::string dangling = dir.Path() + "/not-yet";
  { std::ofstream(target) << "keep me"; }
  const std::string path = dir.Path() + "/export.csv";
  const std::string path2 = dir.Path() + "/export2.csv";
  fs::create_symlink(target, path);
  fs::create_symlink(dangling, path2);
  std::string error;
  ASSERT_TRUE(WritePrivateFile(path, "rows", error)) << error;
  ASSERT_TRUE(WritePrivateFile(path2, "rows", error)) << error;
  EXPECT_EQ(Content(target), "keep me");
  EXPECT_FALSE(fs::exists(dangling)) << "a dangling link's target is not created";
  for (const auto& p : {path, path2}) {
    EXPECT_TRUE(S_ISREG(Mode(p))) << p;
    EXPECT_EQ(Content(p), "rows");
  }
}

TEST(PrivateFile, FailureSaysWhyAndLeavesNothing) {
  test::TTempDir dir;
  std::string error;
  EXPECT_FALSE(WritePrivateFile(dir.Path() + "/no/such/dir/x.csv", "x", error));
  EXPECT_FALSE(error.empty());
  // A folder in the way is not replaced.
  fs::create_directory(dir.Path() + "/taken");
  error.clear();
  EXPECT_FALSE(WritePrivateFile(dir.Path() + "/taken", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(dir.Path() + "/taken"));
  // Only "taken" remains: the failed writes created nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kiren
