// The local time zone of the C library set for a test through TZ, and put back afterwards.
#pragma once

#include <optional>
#include <string>

namespace kiren::test {

class TScopedTimeZone {
 public:
  // ATz in the POSIX form both C libraries read ("MSK-3": three hours east of UTC).
  explicit TScopedTimeZone(const std::string& ATz);
  ~TScopedTimeZone();
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  std::optional<std::string> FSaved;
};

}  // namespace kiren::test
