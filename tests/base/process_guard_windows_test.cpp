// Key bytes in memory on Windows: a fault ends the program without the fault dialog (which
// would keep it alive for a debugger) unless asked for debugging.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/process_guard.h"
#include "support/env.h"

namespace kiren {
namespace {

constexpr UINT kNoFaultDialog = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;

// The error mode is the process's own: each case starts from a mode without the flags and
// puts back the one it found.
class ProcessGuardWindows : public ::testing::Test {
 protected:
  void SetUp() override { ::SetErrorMode(FInherited & ~kNoFaultDialog); }
  void TearDown() override {
    ::SetErrorMode(FInherited);
    test::UnsetEnv(kAllowCoreDumpsVariable);
  }

  const UINT FInherited = ::GetErrorMode();
};

TEST_F(ProcessGuardWindows, NoFaultDialogUnlessAskedForDebugging) {
  const struct {
    const char* Allow;  // nullptr: not set
    bool Guarded;
  } cases[] = {{nullptr, true}, {"0", true}, {"yes", true}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Allow ? c.Allow : "(unset)");
    ::SetErrorMode(FInherited & ~kNoFaultDialog);
    if (c.Allow)
      test::SetEnv(kAllowCoreDumpsVariable, c.Allow);
    else
      test::UnsetEnv(kAllowCoreDumpsVariable);
    EXPECT_EQ(GuardProcessMemory(), c.Guarded);
    EXPECT_EQ((::GetErrorMode() & kNoFaultDialog) == kNoFaultDialog, c.Guarded);
  }
}

}  // namespace
}  // namespace kiren
