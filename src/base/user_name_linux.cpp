#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/user_name.h"

namespace kiren {

// The effective user's passwd name, then LOGNAME or USER when not empty, then the numeric uid, so
// the result is never empty.
std::string LoginName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  for (const char* var : {"LOGNAME", "USER"})
    if (const char* value = std::getenv(var); value != nullptr && *value != '\0')
      return value;
  return std::to_string(::geteuid());
}

}  // namespace kiren
