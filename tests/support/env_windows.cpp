#include <stdlib.h>

#include "base/wide_text.h"
#include "env.h"

namespace kiren::test {

// _wputenv_s changes the C runtime's copy (getenv, _wgetenv) and the process environment
// (GetEnvironmentVariableW, programs started later) alike.
void SetEnv(const std::string& AName, const std::string& AValue) {
  ::_wputenv_s(Utf8ToWide(AName).c_str(), Utf8ToWide(AValue).c_str());
}

// An empty value removes the variable.
void UnsetEnv(const std::string& AName) {
  ::_wputenv_s(Utf8ToWide(AName).c_str(), L"");
}

}  // namespace kiren::test
