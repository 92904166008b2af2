/*
 * Linux versions of the environment helpers over getenv, setenv, unsetenv and tzset; here an empty
 * value leaves the variable set.
 */
#include "support/env_var.h"

#include <stdlib.h>
#include <time.h>

namespace kiren::test {

std::optional<std::string> GetEnv(const std::string& AName) {
  const char* value = ::getenv(AName.c_str());
  // Copies the value at once, since later setenv calls may change what getenv pointed to.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnv(const std::string& AName, const std::optional<std::string>& AValue) {
  if (AValue)
    ::setenv(AName.c_str(), AValue->c_str(), 1);
  else
    ::unsetenv(AName.c_str());
}

void ReloadTimeZone() {
  ::tzset();
}

}  // namespace kiren::test
