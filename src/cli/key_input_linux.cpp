/*
 * POSIX versions of the standard-input helpers: a wait with ppoll that cannot miss a stop signal,
 * single-byte reads that report EINTR separately, echo switched off through termios with extra
 * stop handlers, and a keys file whose checks are made on the open descriptor.
 */
#include "cli/key_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/secure_wipe.h"
#include "cli/session.h"

namespace kiren::cli {

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

// The stop signals are let through only while waiting, so that one arriving just before the
// wait is not missed.
bool WaitStdin() {
  // The stop signals stay blocked outside ppoll, which unblocks them only while it waits by using
  // the old mask. A signal arriving after the gInterrupted check therefore breaks the wait with
  // EINTR. Only EINTR repeats the loop, and the old mask is restored in every case.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP})
    sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &before);
  int ready = -1;
  while (!gInterrupted) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ready = ppoll(&input, 1, nullptr, &before);
    if (ready > 0 || (ready < 0 && errno != EINTR))
      break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return !gInterrupted;
}

TStdinByte ReadStdinByte(char& AByte) {
  const ssize_t n = read(STDIN_FILENO, &AByte, 1);
  // EINTR is kept apart from the end of input, so ReadStdin waits again instead of stopping.
  if (n < 0 && errno == EINTR)
    return TStdinByte::Again;
  return n == 1 ? TStdinByte::Read : TStdinByte::End;
}

// Ctrl+\ and a hang-up end the input like Ctrl+C while the echo is off, so that the echo is
// always switched back on.
struct TEchoOff::TSaved {
  termios Terminal{};
  struct sigaction Quit {};
  struct sigaction Hup {};
};

namespace {

extern "C" void OnPromptStop(int) {
  gInterrupted = true;
}

}  // namespace

TEchoOff::TEchoOff() {
  auto saved = std::make_unique<TSaved>();
  // When standard input is no terminal, tcgetattr fails and FSaved stays null, so the destructor
  // does nothing.
  if (tcgetattr(STDIN_FILENO, &saved->Terminal) != 0)
    return;
  struct sigaction stop {};
  stop.sa_handler = OnPromptStop;
  sigemptyset(&stop.sa_mask);
  // The previous handlers are saved in TSaved for the destructor to restore.
  sigaction(SIGQUIT, &stop, &saved->Quit);
  sigaction(SIGHUP, &stop, &saved->Hup);
  termios quiet = saved->Terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH discards input typed before the prompt; the destructor restores the settings with
  // TCSANOW.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  FSaved = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (!FSaved)
    return;
  tcsetattr(STDIN_FILENO, TCSANOW, &FSaved->Terminal);
  sigaction(SIGQUIT, &FSaved->Quit, nullptr);
  sigaction(SIGHUP, &FSaved->Hup, nullptr);
}

std::string ReadOwnKeysFile(const std::string& APath, std::size_t AMaxSize, std::string& AProblem) {
  // With O_NOFOLLOW, a symbolic link as the last path component fails with ELOOP. O_NONBLOCK keeps
  // a FIFO from blocking the open, and fstat then refuses it as not a regular file.
  const int fd = open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    AProblem = error == ELOOP ? "символическая ссылка не принимается, укажите сам файл"
                              : std::strerror(error);
    return {};
  }
  struct stat st {};
  std::string problem;
  if (fstat(fd, &st) != 0)
    problem = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    problem = "не обычный файл";
  else if (st.st_uid != geteuid())
    problem = "файл принадлежит другому пользователю";
  else if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
    problem = "файл доступен группе или другим пользователям; выполните chmod 600 " + APath;
  else if (static_cast<std::size_t>(st.st_size) > AMaxSize)
    problem = "слишком большой файл для ключей";
  std::string text;
  // Reading does not stop at st_size, so growth after fstat is still caught by the size check in
  // the loop. Each chunk is wiped from the stack buffer once copied, and partial text is wiped on
  // any problem.
  while (problem.empty()) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      problem = std::strerror(errno);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    SecureWipe(buffer, sizeof buffer);
    if (text.size() > AMaxSize)
      problem = "слишком большой файл для ключей";
  }
  close(fd);
  if (!problem.empty()) {
    SecureWipe(text);
    AProblem = problem;
    return {};
  }
  return text;
}

// ps and /proc/PID/cmdline read argv's own strings, already overwritten.
void HideInSystemCommandLine(const std::vector<std::string>&) {}

}  // namespace kiren::cli
