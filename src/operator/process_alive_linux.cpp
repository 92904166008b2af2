#include "operator/process_alive.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kiren::op {

// Signal 0 checks that the process exists without touching it; EPERM means it exists but
// belongs to another user. An id wider than pid_t is no process: cut short it could become 0
// or -1, which name a whole group of processes to kill().
bool ProcessAlive(std::int64_t APid) {
  if (APid <= 0 || APid > std::numeric_limits<pid_t>::max())
    return false;
  if (APid == ::getpid())
    return true;
  return ::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM;
}

}  // namespace kiren::op
