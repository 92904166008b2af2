/*
 * Sets TZ for a test's lifetime through setenv and puts the earlier value back, calling tzset each
 * time so the C library's time functions read it again.
 */
#include "time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace kiren::test {

TScopedTimeZone::TScopedTimeZone(const std::string& ATz) {
  if (const char* tz = ::getenv("TZ"))
    FSaved = tz;
  ::setenv("TZ", ATz.c_str(), 1);
  ::tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  // When no value was saved, TZ was absent before, so it is removed rather than set to an empty
  // value.
  if (FSaved)
    ::setenv("TZ", FSaved->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace kiren::test
