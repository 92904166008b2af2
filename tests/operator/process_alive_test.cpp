#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "operator/process_alive.h"

namespace kiren::op {
namespace {

// The journal's recovery leaves a code alone while the process that took it runs: a wrong
// "alive" keeps an abandoned code open for ever, a wrong "gone" journals a write under way.
TEST(ProcessAlive, RunningAndImpossibleIds) {
  EXPECT_TRUE(ProcessAlive(static_cast<std::int64_t>(::getpid())));
  const struct {
    std::int64_t pid;
    const char* what;
  } gone[] = {
      {0, "zero"},
      {-1, "negative"},
      {std::int64_t{1} << 40, "wider than a process id"},
      {0x7FFFFFF0, "an id no system hands out this early"},
  };
  for (const auto& c : gone)
    EXPECT_FALSE(ProcessAlive(c.pid)) << c.what;
}

}  // namespace
}  // namespace kiren::op
