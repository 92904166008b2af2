/*
 * On Linux the reentrant localtime_r fills the caller's tm directly.
 */
#include "base/local_time.h"

namespace kiren {

bool ToLocalTime(std::time_t ATime, std::tm& AOut) {
  return ::localtime_r(&ATime, &AOut) != nullptr;
}

}  // namespace kiren
