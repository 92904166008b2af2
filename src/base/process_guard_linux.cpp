#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "base/process_guard.h"

namespace kiren {

bool GuardProcessMemory() {
  const char* allow = std::getenv(kAllowCoreDumpsVariable);
  if (allow != nullptr && std::strcmp(allow, "1") == 0)
    return false;
  // No core file at all (also not through a core pattern that pipes to a program), and a
  // process that is not dumpable cannot be attached to, nor its /proc memory read, by other
  // processes of the same user.
  const rlimit none{0, 0};
  const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
  const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return noCore && notDumpable;
}

}  // namespace kiren
