// Key bytes in memory: the programs keep them out of core files and away from other processes
// (unless asked for debugging).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/process_guard.h"

namespace kiren {
namespace {

// What a child process saw around GuardProcessMemory, as bits of its exit status.
enum : int {
  kNoCoreFile = 1,     // core size limit 0, soft and hard
  kNotDumpable = 2,    // PR_GET_DUMPABLE says 0
  kReportedGuard = 4,  // GuardProcessMemory returned true
  kLimitAsBefore = 8,  // the core size limit was left as inherited
};

int GuardInChild(const char* AAllowValue) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (AAllowValue)
      ::setenv(kAllowCoreDumpsVariable, AAllowValue, 1);
    else
      ::unsetenv(kAllowCoreDumpsVariable);
    // A core size the guard must take away (as large as this process may have it).
    rlimit before{};
    ::getrlimit(RLIMIT_CORE, &before);
    before.rlim_cur = before.rlim_max;
    ::setrlimit(RLIMIT_CORE, &before);
    const bool guarded = GuardProcessMemory();
    rlimit after{};
    ::getrlimit(RLIMIT_CORE, &after);
    int seen = guarded ? kReportedGuard : 0;
    if (after.rlim_cur == 0 && after.rlim_max == 0)
      seen |= kNoCoreFile;
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0)
      seen |= kNotDumpable;
    if (after.rlim_cur == before.rlim_cur && after.rlim_max == before.rlim_max)
      seen |= kLimitAsBefore;
    ::_exit(seen);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

TEST(ProcessGuard, NoCoreFileAndNotDumpableUnlessAskedForDebugging) {
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &inherited), 0);
  const bool coreWasAllowed = inherited.rlim_max != 0;
  const struct {
    const char* Allow;
    int Seen;
  } cases[] = {
      {nullptr, kNoCoreFile | kNotDumpable | kReportedGuard},
      {"0", kNoCoreFile | kNotDumpable | kReportedGuard},
      {"yes", kNoCoreFile | kNotDumpable | kReportedGuard},  // only 1 asks for dumps
      {"1", kLimitAsBefore | (coreWasAllowed ? 0 : kNoCoreFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Allow ? c.Allow : "(unset)");
    const int seen = GuardInChild(c.Allow);
    // Without a core size to take away, "left as before" and "taken away" are the same.
    EXPECT_EQ(seen & ~(coreWasAllowed ? 0 : kLimitAsBefore),
              c.Seen & ~(coreWasAllowed ? 0 : kLimitAsBefore));
  }
}

}  // namespace
}  // namespace kiren
