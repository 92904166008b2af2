/*
 * Ends the child on destruction (stdin closed, then SIGTERM) and runs one console command,
 * awaiting one reply line.
 */
#include "sim_process.h"

namespace kiren::test {

TSimProcess::~TSimProcess() {
  FProcess->CloseStdin();
  FProcess->Signal(SIGTERM);
}

std::string TSimProcess::Command(const std::string& ALine, std::chrono::milliseconds ATimeout) {
  FProcess->Write(ALine + "\n");
  return FProcess->ReadLine(ATimeout).value_or("");
}

}  // namespace kiren::test
