// The console shows kiren-cli's UTF-8 while the program runs and gets its own code page back
// afterwards, so the shell that started it is left as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/console_text.h"

namespace kiren {
namespace {

TEST(Utf8Console, ConsoleShowsUtf8WhileItLivesAndItsOwnCodePageAfter) {
  // A test started from ctest may hold a console without a screen: a new one is made.
  if (::GetConsoleOutputCP() == 0) {
    ::FreeConsole();
    if (!::AllocConsole() || ::GetConsoleOutputCP() == 0)
      GTEST_SKIP() << "no console could be made (Wine without a display): error "
                   << ::GetLastError();
  }
  ASSERT_TRUE(::SetConsoleOutputCP(866));
  {
    const TUtf8Console console;
    EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  }
  EXPECT_EQ(::GetConsoleOutputCP(), 866u);
}

}  // namespace
}  // namespace kiren
