/*
 * Installs OnStopSignal for SIGINT and SIGTERM, where it only sets gInterrupted, and ignores
 * SIGPIPE so that a write to a closed pipe fails instead.
 */
#include "cli/interrupt_hook.h"

#include <csignal>

#include "cli/session.h"

namespace kiren::cli {

namespace {

extern "C" void OnStopSignal(int) {
  gInterrupted = true;
}

}  // namespace

void InstallInterruptHook() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kiren::cli
