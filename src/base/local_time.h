// The calendar time of the system's local time zone, safe to call from any thread.
#pragma once

#include <ctime>

namespace kiren {

// ATime in the local time zone (localtime_r / localtime_s). False when it cannot be given.
bool ToLocalTime(std::time_t ATime, std::tm& AOut);

}  // namespace kiren
