/*
 * Starts and drives a child program on POSIX with posix_spawn. TExecLists builds the
 * null-terminated argv and envp from the given arguments plus the inherited environment minus
 * overridden names. TProcess wires pipes to the child's stdin and stdout and opens its stderr
 * file. ReadSome gathers output into FOutput, and Wait also calls it so the child cannot stall on
 * a full pipe. Wait reaps with waitpid and caches the status, which Signal and the destructor rely
 * on.
 */
#include "process.h"

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kiren::test {

TExecLists::TExecLists(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv)
    : FArgv(AArgv), FEnv(AEnv) {
  // The comparison includes the '=', so "PATH=x" overrides "PATH=…" but not "PATHX=…"; AEnv
  // entries without '=' override nothing.
  auto overridden = [&AEnv](const char* AEntry) {
    for (const auto& e : AEnv) {
      const auto eq = e.find('=');
      if (eq != std::string::npos && std::strncmp(AEntry, e.c_str(), eq + 1) == 0)
        return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e))
      FEnv.emplace_back(*e);
  }
  // The pointers point into FArgv and FEnv, which must not change afterwards; copying is deleted
  // so they stay valid.
  for (auto& a : FArgv)
    FArgvPtrs.push_back(a.data());
  for (auto& e : FEnv)
    FEnvPtrs.push_back(e.data());
  FArgvPtrs.push_back(nullptr);
  FEnvPtrs.push_back(nullptr);
}

TProcess::TProcess(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv,
                   const std::string& AStderrPath) {
  int in[2], out[2];
  // O_CLOEXEC keeps every pipe end out of the child except the copies dup2 makes, which do not
  // inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   AStderrPath.empty() ? "/dev/null" : AStderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  TExecLists lists(AArgv, AEnv);
  const int rc =
      posix_spawn(&FPid, AArgv[0].c_str(), &actions, nullptr, lists.Argv(), lists.Envp());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends; if out[1] stayed open here, read would never see end of
  // file.
  close(in[0]);
  close(out[1]);
  FStdin = in[1];
  FStdout = out[0];
  if (rc != 0)
    throw std::runtime_error("cannot start " + AArgv[0]);
}

TProcess::~TProcess() {
  CloseStdin();
  // Escalates: 3 s after closing stdin, then SIGTERM with 10 s, then SIGKILL with another 10 s.
  if (!Wait(std::chrono::seconds(3))) {
    kill(FPid, SIGTERM);
    if (!Wait(std::chrono::seconds(10))) {
      kill(FPid, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
  }
  if (FStdout >= 0)
    close(FStdout);
}

void TProcess::Write(const std::string& AText) {
  if (FStdin >= 0 && write(FStdin, AText.data(), AText.size()) < 0)
    throw std::runtime_error("write to child failed");
}

void TProcess::CloseStdin() {
  if (FStdin >= 0)
    close(FStdin);
  FStdin = -1;
}

bool TProcess::ReadSome(int ATimeoutMs) {
  if (FStdout < 0)
    return false;
  pollfd fd{FStdout, POLLIN, 0};
  // The timeout is in milliseconds; 0 only checks without blocking.
  if (poll(&fd, 1, ATimeoutMs) <= 0)
    return false;
  char buf[4096];
  const ssize_t n = read(FStdout, buf, sizeof buf);
  // Zero is end of file; closing the descriptor makes OutputOpen false, which ends the waits.
  if (n <= 0) {
    close(FStdout);
    FStdout = -1;
    return false;
  }
  FOutput.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool TProcess::OutputOpen() const {
  return FStdout >= 0;
}

bool TProcess::Signal(int ASignal) {
  // Once the child is reaped, it reports success without calling kill, so a reused PID is never
  // signalled.
  return FStatus || kill(FPid, ASignal) == 0;
}

std::optional<int> TProcess::Wait(std::chrono::milliseconds ATimeout) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  while (!FStatus) {
    ReadSome(0);  // a full pipe must not hold the child up
    int status = 0;
    const pid_t done = waitpid(FPid, &status, WNOHANG);
    if (done == FPid) {
      // An exit code as is, or 128 plus the signal: SIGKILL (9) gives 137.
      FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return FStatus;
}

std::string CoreFileLimit(pid_t APid) {
  static const char kName[] = "Max core file size";
  std::ifstream in("/proc/" + std::to_string(APid) + "/limits");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(kName, 0) == 0) {
      // The first two words after the name are the soft and hard limits, e.g. "unlimited
      // unlimited"; an unreadable file gives empty.
      std::istringstream words(line.substr(sizeof kName - 1));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  return {};
}

}  // namespace kiren::test
