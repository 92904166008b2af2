// Calendar time from a time_t and back, in UTC and in the local zone, through the system's
// own calls (they differ between systems in name and argument order); safe to call from any
// thread.
#pragma once

#include <ctime>

namespace kiren {

// The local calendar time of AT in ATm. False when the system cannot convert AT.
bool LocalCalendarTime(std::time_t AT, std::tm& ATm);

// The local calendar time of AT in ATm and the local zone's offset then, in seconds east of
// UTC, in AOffset. False when the system cannot convert AT.
bool LocalCalendarTime(std::time_t AT, std::tm& ATm, long& AOffset);

// The calendar time of AT in UTC. False when the system cannot convert AT.
bool UtcCalendarTime(std::time_t AT, std::tm& ATm);

// The moment ATm names as a UTC calendar time (the inverse of UtcCalendarTime); -1 when it
// cannot be represented.
std::time_t TimeFromUtcCalendar(std::tm& ATm);

}  // namespace kiren
