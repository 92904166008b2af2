#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

// Signal() takes the POSIX numbers on every system; mingw's <csignal> names SIGKILL only for
// _POSIX builds.
#if defined(_WIN32) && !defined(SIGKILL)
#define SIGKILL 9
#endif

namespace kiren::test {

// The argument and environment lists for starting AArgv with execve or posix_spawn: AEnv
// ("NAME=value") and the inherited environment without the names AEnv sets. POSIX only.
class TExecLists {
 public:
  TExecLists(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv);
  TExecLists(const TExecLists&) = delete;
  TExecLists& operator=(const TExecLists&) = delete;

  char* const* Argv() { return FArgvPtrs.data(); }
  char* const* Envp() { return FEnvPtrs.data(); }

 private:
  std::vector<std::string> FArgv;
  std::vector<std::string> FEnv;
  std::vector<char*> FArgvPtrs;
  std::vector<char*> FEnvPtrs;
};

// A child program with a pipe to its stdin and one from its stdout; stderr goes to a file.
// The destructor closes stdin and ends the program (SIGTERM, then SIGKILL) if it lingers.
// On Windows (process_windows.cpp) AArgv[0] is a Windows program (a path starting with "/" is
// taken on drive Z:, where Wine maps the Linux root); signals map to what Windows has: SIGINT
// is a Ctrl+Break event to the child's process group, every other signal ends the child with
// TerminateProcess and status 128 + signal, as a signal's end reads on Linux. Its stdout is
// read as text: "\r\n" comes out as "\n".
class TProcess {
 public:
  // AEnv: "NAME=value" entries added to the environment (replacing inherited ones of the same
  // name). AStderrPath: file stderr is appended to (empty: /dev/null, NUL on Windows).
  TProcess(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv,
           const std::string& AStderrPath);
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  void Write(const std::string& AText);
  void CloseStdin();
  // Reads stdout until it holds AText (after what earlier waits consumed) or ATimeout passed.
  bool WaitFor(const std::string& AText, std::chrono::milliseconds ATimeout);
  // The next line of stdout after what earlier waits consumed, without its line break;
  // nothing when no whole line came within ATimeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds ATimeout);
  // Everything read from stdout so far (reading the rest once the program has ended).
  const std::string& Output();
  // False when the signal could not be delivered: a Ctrl+Break event needs a console the test
  // shares with the child, which a program Wine starts without a terminal does not have.
  bool Signal(int ASignal);
  pid_t Pid() const { return FPid; }  // the process ID on Windows
  // The exit status, or nothing when the program is still running after ATimeout.
  std::optional<int> Wait(std::chrono::milliseconds ATimeout);

 private:
  bool ReadSome(int ATimeoutMs);
  // The child's output can still bring bytes (its end has not been read).
  bool OutputOpen() const;

  pid_t FPid = -1;
#ifdef _WIN32  // the child's handles instead of descriptors: one member's type, not a facility
  void* FHandle = nullptr;
  void* FStdin = nullptr;
  void* FStdout = nullptr;
  bool FPendingCr = false;
#else
  int FStdin = -1;
  int FStdout = -1;
#endif
  std::string FOutput;
  std::size_t FConsumed = 0;
  std::optional<int> FStatus;
};

// The core file size limits of the running process APid as /proc/APid/limits shows them:
// "soft hard" ("0 0": it writes no core file); empty when they cannot be read (always on
// Windows).
std::string CoreFileLimit(pid_t APid);
// The hard part of a CoreFileLimit text.
inline std::string HardLimit(const std::string& ALimit) {
  return ALimit.substr(ALimit.find(' ') + 1);
}

}  // namespace kiren::test
