#include "time_zone.h"

#include <stdlib.h>
#include <time.h>

#include "support/env.h"

namespace kiren::test {

// SetEnv reaches the copy of the environment the C library's time functions read; tzset makes
// them read TZ again.
TScopedTimeZone::TScopedTimeZone(const std::string& ATz) {
  if (const char* tz = ::getenv("TZ"))
    FSaved = tz;
  SetEnv("TZ", ATz);
  ::tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  if (FSaved)
    SetEnv("TZ", *FSaved);
  else
    UnsetEnv("TZ");
  ::tzset();
}

}  // namespace kiren::test
