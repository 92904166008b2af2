#include "time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace kiren::test {

// The C runtime keeps its own copy of the environment, which its time functions read; an
// empty value removes the variable.
TScopedTimeZone::TScopedTimeZone(const std::string& ATz) {
  if (const char* tz = ::getenv("TZ"))
    FSaved = tz;
  ::_putenv_s("TZ", ATz.c_str());
  ::_tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  ::_putenv_s("TZ", FSaved ? FSaved->c_str() : "");
  ::_tzset();
}

}  // namespace kiren::test
