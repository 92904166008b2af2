/*
 * Linux versions of SetEnv and UnsetEnv: direct calls to setenv, overwriting any value, and
 * unsetenv.
 */
#include <stdlib.h>

#include "env.h"

namespace kiren::test {

void SetEnv(const std::string& AName, const std::string& AValue) {
  ::setenv(AName.c_str(), AValue.c_str(), 1);
}

void UnsetEnv(const std::string& AName) {
  ::unsetenv(AName.c_str());
}

}  // namespace kiren::test
