// Unix permission bits of log folders and files, for the tests of the POSIX rules.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace kiren::test {

// With no umask, a folder or file made for everyone would show it.
class NoUmask {
 public:
  NoUmask() : FOld(::umask(0)) {}
  ~NoUmask() { ::umask(FOld); }
  NoUmask(const NoUmask&) = delete;
  NoUmask& operator=(const NoUmask&) = delete;

 private:
  mode_t FOld;
};

// Permission bits of APath itself (a link is not followed).
inline unsigned Mode(const std::string& APath) {
  struct stat st {};
  EXPECT_EQ(::lstat(APath.c_str(), &st), 0) << APath;
  return st.st_mode & 07777;
}

}  // namespace kiren::test
