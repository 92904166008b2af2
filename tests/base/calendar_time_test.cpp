// UTC calendar time both ways, through the system's calls on Linux and the calendar of <chrono>
// on Windows: moments before 1970 and after 2038, leap days, and fields out of their ranges.
#include <gtest/gtest.h>

#include <ctime>

#include "base/calendar_time.h"

namespace kiren {
namespace {

TEST(CalendarTime, UtcBothWays) {
  const struct {
    std::time_t T;
    int Year, Month, Day, Hour, Minute, Second, Weekday, YearDay;
  } kCases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
      {-86400 * 365, 1969, 1, 1, 0, 0, 0, 3, 0},
      {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
      {1796983200, 2026, 12, 11, 10, 0, 0, 5, 344},
      {4102444799, 2099, 12, 31, 23, 59, 59, 4, 364},
  };
  for (const auto& c : kCases) {
    std::tm tm{};
    ASSERT_TRUE(UtcCalendarTime(c.T, tm)) << c.T;
    EXPECT_EQ(tm.tm_year + 1900, c.Year) << c.T;
    EXPECT_EQ(tm.tm_mon + 1, c.Month) << c.T;
    EXPECT_EQ(tm.tm_mday, c.Day) << c.T;
    EXPECT_EQ(tm.tm_hour, c.Hour) << c.T;
    EXPECT_EQ(tm.tm_min, c.Minute) << c.T;
    EXPECT_EQ(tm.tm_sec, c.Second) << c.T;
    EXPECT_EQ(tm.tm_wday, c.Weekday) << c.T;
    EXPECT_EQ(tm.tm_yday, c.YearDay) << c.T;
    EXPECT_EQ(TimeFromUtcCalendar(tm), c.T) << c.T;
  }
}

// Months carry over through the year, the other fields through the seconds.
TEST(CalendarTime, FieldsOutOfRangeCarryOver) {
  const struct {
    int Year, Month0, Day, Hour, Minute, Second;
    std::time_t Want;
  } kCases[] = {
      {2026, 12, 1, 0, 0, 0, 1798761600},   // month 13 of 2026: January 2027
      {2027, -1, 1, 0, 0, 0, 1796083200},   // month 0 of 2027: December 2026
      {2026, 11, 32, 0, 0, 0, 1798761600},  // 32 December: 1 January 2027
      {2026, 0, 1, 0, 0, -1, 1767225599},   // a second before 2026
      {2026, 0, 1, 25, 0, 0, 1767315600},   // hour 25 of 1 January: 2 January, 01:00
  };
  for (const auto& c : kCases) {
    std::tm tm{};
    tm.tm_year = c.Year - 1900;
    tm.tm_mon = c.Month0;
    tm.tm_mday = c.Day;
    tm.tm_hour = c.Hour;
    tm.tm_min = c.Minute;
    tm.tm_sec = c.Second;
    EXPECT_EQ(TimeFromUtcCalendar(tm), c.Want) << c.Year << "/" << c.Month0 << "/" << c.Day;
  }
}

}  // namespace
}  // namespace kiren
