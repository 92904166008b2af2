/*
 * Starts kiren-sim directly as a child, with XDG_RUNTIME_DIR set to ARuntimeDir and its stderr in
 * a file there, then waits for its port line; DevicePath prefixes that with /dev/.
 */
#include <stdexcept>

#include "sim_process.h"

namespace kiren::test {

TSimProcess::TSimProcess(const std::vector<std::string>& AArgs, const std::string& ARuntimeDir,
                         const std::vector<std::string>& AEnv, std::chrono::milliseconds ATimeout) {
  std::vector<std::string> argv{ProgramPath()};
  argv.insert(argv.end(), AArgs.begin(), AArgs.end());
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + ARuntimeDir};
  env.insert(env.end(), AEnv.begin(), AEnv.end());
  FProcess = std::make_unique<TProcess>(argv, env, ARuntimeDir + "/kiren-sim.err");
  // The text after "port: " must start with "pts/", e.g. "pts/3"; WaitFor and ReadLine each get
  // the whole timeout, so the wait can reach twice ATimeout.
  const auto line =
      FProcess->WaitFor("port: ", ATimeout) ? FProcess->ReadLine(ATimeout) : std::nullopt;
  if (!line || line->rfind("pts/", 0) != 0)
    throw std::runtime_error("kiren-sim printed no port line: " + FProcess->Output());
  FPortName = *line;
}

const char* TSimProcess::ProgramPath() {
  return KIREN_SIM_PATH;
}

std::string TSimProcess::DevicePath() const {
  return "/dev/" + FPortName;
}

}  // namespace kiren::test
