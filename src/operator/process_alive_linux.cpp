#include "operator/process_alive.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kiren::op {

// Signal 0 checks that the process exists without touching it; EPERM means it exists but
// belongs to another user.
bool ProcessAlive(std::int64_t APid) {
  if (APid <= 0)
    return false;
  if (APid == ::getpid())
    return true;
  return ::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM;
}

}  // namespace kiren::op
