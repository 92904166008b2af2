/*
 * These are thin wrappers over the reentrant POSIX calls, which fill the caller's tm rather than a
 * shared buffer.
 */
#include "base/calendar_time.h"

#include <time.h>

namespace kiren {

bool LocalCalendarTime(std::time_t AT, std::tm& ATm) {
  return localtime_r(&AT, &ATm) != nullptr;
}

bool LocalCalendarTime(std::time_t AT, std::tm& ATm, long& AOffset) {
  if (!LocalCalendarTime(AT, ATm))
    return false;
  // The tm here carries the zone offset itself, in seconds east of UTC.
  AOffset = ATm.tm_gmtoff;
  return true;
}

bool UtcCalendarTime(std::time_t AT, std::tm& ATm) {
  return gmtime_r(&AT, &ATm) != nullptr;
}

std::time_t TimeFromUtcCalendar(std::tm& ATm) {
  return timegm(&ATm);
}

}  // namespace kiren
