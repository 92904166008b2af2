#include "operator/process_alive.h"

#include <windows.h>

namespace kiren::op {

// A process of another user may not be opened even for the limited query: it exists all the
// same. A process that has ended but is still held open by someone has an exit code other
// than STILL_ACTIVE. (A process that exits with the code 259 itself is taken for running.)
bool ProcessAlive(std::int64_t APid) {
  if (APid <= 0 || APid > static_cast<std::int64_t>(MAXDWORD))
    return false;
  const DWORD pid = static_cast<DWORD>(APid);
  if (pid == GetCurrentProcessId())
    return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr)
    return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace kiren::op
