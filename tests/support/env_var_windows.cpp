#include "support/env_var.h"

#include <stdlib.h>
#include <time.h>

namespace kiren::test {

// The C runtime's own copy of the environment: getenv and the time functions read it.
std::optional<std::string> GetEnv(const std::string& AName) {
  const char* value = ::getenv(AName.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// An empty value removes the variable (_putenv_s knows no empty variables).
void SetEnv(const std::string& AName, const std::optional<std::string>& AValue) {
  ::_putenv_s(AName.c_str(), AValue ? AValue->c_str() : "");
}

void ReloadTimeZone() {
  ::_tzset();
}

}  // namespace kiren::test
