#include "cli/interrupt_hook.h"

#include <windows.h>

#include "cli/session.h"

namespace kiren::cli {

namespace {

// Runs on a thread of its own that the system starts. Ctrl+C and Ctrl+Break are taken over;
// closing the console, logging off and shutting down are left to the system (it ends the
// process once the handlers return), but the command is told to stop first.
BOOL WINAPI OnConsoleControl(DWORD AEvent) {
  gInterrupted = true;
  return AEvent == CTRL_C_EVENT || AEvent == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

// There is no SIGPIPE on Windows: writing to a closed pipe fails with an error already.
void InstallInterruptHook() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace kiren::cli
