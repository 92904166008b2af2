/*
 * Starts kiren-sim-relay.exe instead of the sim: the sim's environment goes as --env pairs, its
 * arguments after "--", and the relay's "COMn" answer becomes a \\.\COMn device path; on failure
 * the relay's stderr file joins the exception text.
 */
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sim_process.h"

namespace kiren::test {

TSimProcess::TSimProcess(const std::vector<std::string>& AArgs, const std::string& ARuntimeDir,
                         const std::vector<std::string>& AEnv, std::chrono::milliseconds ATimeout) {
  // The sim's environment goes to the broker; the relay itself needs only the inherited one
  // (KIREN_SIM_BROKER).
  std::vector<std::string> argv{ProgramPath()};
  for (const auto& e : AEnv) {
    argv.push_back("--env");
    argv.push_back(e);
  }
  // The "--" keeps sim arguments that begin with --env from being taken as relay options.
  argv.push_back("--");
  argv.insert(argv.end(), AArgs.begin(), AArgs.end());
  FProcess =
      std::make_unique<TProcess>(argv, std::vector<std::string>{}, ARuntimeDir + "/kiren-sim.err");
  const auto line =
      FProcess->WaitFor("port: ", ATimeout) ? FProcess->ReadLine(ATimeout) : std::nullopt;
  if (!line || line->rfind("COM", 0) != 0) {
    std::ifstream err(ARuntimeDir + "/kiren-sim.err");
    throw std::runtime_error("kiren-sim-relay printed no port line: " + FProcess->Output() +
                             std::string(std::istreambuf_iterator<char>(err), {}));
  }
  FPortName = *line;
}

const char* TSimProcess::ProgramPath() {
  return KIREN_SIM_RELAY_PATH;
}

std::string TSimProcess::DevicePath() const {
  return "\\\\.\\" + FPortName;
}

}  // namespace kiren::test
