// Key bytes in memory on Windows: a fault ends the program without the fault dialog (which
// would keep it alive for a debugger), and the user's other programs may not read its memory,
// unless asked for debugging.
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
  } cases[] = {{"1", false}, {nullptr, true}, {"0", true}, {"yes", true}};  // "1" first: the
                                                                            // guard is not undone
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Allow ? c.Allow : "(unset)");
    ::SetErrorMode(FInherited & ~kNoFaultDialog);
    if (c.Allow)
      test::SetEnv(kAllowCoreDumpsVariable, c.Allow);
    else
      test::UnsetEnv(kAllowCoreDumpsVariable);
    EXPECT_EQ(GuardProcessMemory(), c.Guarded);
    EXPECT_EQ((::GetErrorMode() & kNoFaultDialog) == kNoFaultDialog, c.Guarded);
    // Opening by id is checked against the process's access list, as for any other process.
    const HANDLE reader = ::OpenProcess(PROCESS_VM_READ, FALSE, ::GetCurrentProcessId());
    EXPECT_EQ(reader != nullptr, !c.Guarded);
    if (reader != nullptr)
      ::CloseHandle(reader);
    const HANDLE waiter = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                        ::GetCurrentProcessId());
    EXPECT_NE(waiter, nullptr);
    if (waiter != nullptr)
      ::CloseHandle(waiter);
  }
}

}  // namespace
}  // namespace kiren
