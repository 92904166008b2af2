#include "base/calendar_time.h"

#include <time.h>

#include <chrono>

namespace kiren {

bool LocalCalendarTime(std::time_t AT, std::tm& ATm) {
  return localtime_s(&ATm, &AT) == 0;
}

// The C runtime's struct tm has no zone offset: it is the difference between the local
// calendar time read as UTC and the moment itself, which holds daylight saving as it was then.
bool LocalCalendarTime(std::time_t AT, std::tm& ATm, long& AOffset) {
  if (!LocalCalendarTime(AT, ATm))
    return false;
  std::tm copy = ATm;
  AOffset = static_cast<long>(TimeFromUtcCalendar(copy) - AT);
  return true;
}

// The runtime's gmtime_s and _mkgmtime refuse moments before 1970; the calendar of <chrono>
// takes every one.
bool UtcCalendarTime(std::time_t AT, std::tm& ATm) {
  using namespace std::chrono;
  const sys_seconds t{seconds(AT)};
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(t - day);
  ATm = std::tm{};
  ATm.tm_year = static_cast<int>(date.year()) - 1900;
  ATm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  ATm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  ATm.tm_hour = static_cast<int>(time.hours().count());
  ATm.tm_min = static_cast<int>(time.minutes().count());
  ATm.tm_sec = static_cast<int>(time.seconds().count());
  ATm.tm_wday = static_cast<int>(weekday(day).c_encoding());
  ATm.tm_yday = static_cast<int>((day - sys_days(date.year() / January / 1)).count());
  return true;
}

// Fields out of their ranges carry over as timegm lets them (the month through the year, the
// rest through the seconds).
std::time_t TimeFromUtcCalendar(std::tm& ATm) {
  using namespace std::chrono;
  const int months = ATm.tm_mon;
  const year y{1900 + ATm.tm_year + (months >= 0 ? months / 12 : (months - 11) / 12)};
  const month m{static_cast<unsigned>((months % 12 + 12) % 12 + 1)};
  const sys_days first = sys_days(y / m / 1);
  const auto t = first + days(ATm.tm_mday - 1) + hours(ATm.tm_hour) + minutes(ATm.tm_min) +
                 seconds(ATm.tm_sec);
  return static_cast<std::time_t>(duration_cast<seconds>(t.time_since_epoch()).count());
}

}  // namespace kiren
