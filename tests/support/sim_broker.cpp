// kiren-sim-broker: lets Windows test programs running under Wine use kiren-sim, a Linux program
// they cannot start themselves, through a COM port of the Wine prefix.
//
//   kiren-sim-broker --sim PATH --wineprefix DIR
//
// It listens on 127.0.0.1 at a port the system chooses, prints "broker: 127.0.0.1:PORT" on one
// line of stdout and runs until its stdin reaches end of input (whoever started it holds the
// other end of a pipe, so the broker ends with its starter, however that ends).
//
// Protocol, per connection (text lines ending in "\n", sent by the Windows side):
//   arg VALUE        one argument for kiren-sim (repeated, in order)
//   env NAME=VALUE   one environment entry for kiren-sim (repeated)
//   start            starts kiren-sim
// The broker starts kiren-sim with XDG_RUNTIME_DIR in a private temporary folder, reads its
// "port: pts/N" line, links the pseudo-terminal as a free COMn of the prefix (the numbers go
// round from COM5 to COM255)
// ($WINEPREFIX/dosdevices/comN -> /dev/pts/N) and answers "port: COMn" (or "error: TEXT" and
// closes). From then on the connection carries the sim's console both ways: bytes from the
// connection go to its stdin, its stdout comes back. kiren-sim's stderr goes to the broker's.
// When the connection ends (the Windows side closed it, ended or crashed) the broker closes the
// sim's stdin, ends it with SIGTERM, removes the link and the temporary folder; when the sim ends
// by itself the broker closes the connection after its last output.
//
// Or, instead of all that, one request
//   pty              a bare pseudo-terminal (raw), its slave linked as a free COMn
// answered "port: COMn" likewise; from then on the connection carries the master side both ways:
// a Windows test answers with kiren-sim's firmware running in its own process. When the
// connection ends the broker closes the master, so the port's user sees a hang-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr int kFirstCom = 5;  // COM1..COM4 are left to what the prefix maps itself
constexpr int kLastCom = 255;
constexpr auto kStartTimeout = std::chrono::seconds(20);

void Log(const std::string& AText) {
  std::cerr << "kiren-sim-broker[" << getpid() << "]: " << AText << std::endl;
}

// Writes all of AData to a socket, a pipe or a pseudo-terminal alike; false when the other
// side is gone (SIGPIPE is ignored, so that is an error here, not the broker's end).
bool WriteAll(int AFd, const char* AData, std::size_t ASize) {
  while (ASize > 0) {
    const ssize_t n = write(AFd, AData, ASize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    AData += n;
    ASize -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one "\n"-ended line from AFd into ALine, keeping what came after it in ABuffer.
// Nothing when the peer closed first, the line grew too long or ATimeoutMs passed.
bool ReadLine(int AFd, std::string& ABuffer, std::string& ALine, int ATimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    const auto eol = ABuffer.find('\n');
    if (eol != std::string::npos) {
      ALine = ABuffer.substr(0, eol);
      ABuffer.erase(0, eol + 1);
      return true;
    }
    if (ABuffer.size() > kMaxRequest)
      return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd fd{AFd, POLLIN, 0};
    const int rc = poll(&fd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR)
      continue;
    if (rc <= 0)
      return false;
    char buf[4096];
    const ssize_t n = read(AFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    ABuffer.append(buf, static_cast<std::size_t>(n));
  }
}

// Links ATarget as the first free comN of ADosDevices from AFrom on (wrapping around); a link
// left behind by a broker that was killed points to a pseudo-terminal that is gone and is taken
// over. Returns N, or 0.
int LinkComPort(const std::string& ADosDevices, const std::string& ATarget, int AFrom,
                std::string& ALink) {
  constexpr int kCount = kLastCom - kFirstCom + 1;
  for (int i = 0; i < kCount; ++i) {
    const int n = kFirstCom + (AFrom - kFirstCom + i) % kCount;
    const std::string link = ADosDevices + "/com" + std::to_string(n);
    if (symlink(ATarget.c_str(), link.c_str()) == 0) {
      ALink = link;
      return n;
    }
    struct stat st {};
    if (errno == EEXIST && stat(link.c_str(), &st) != 0 && errno == ENOENT) {
      struct stat lst {};
      if (lstat(link.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && unlink(link.c_str()) == 0 &&
          symlink(ATarget.c_str(), link.c_str()) == 0) {
        ALink = link;
        return n;
      }
    }
  }
  return 0;
}

struct TSim {
  pid_t Pid = -1;
  int In = -1;
  int Out = -1;
};

// Starts kiren-sim with AArgs, AEnv added to the environment, stdin and stdout on pipes. It gets
// SIGTERM should this handler die first.
std::optional<TSim> StartSim(const std::string& ASimPath, const std::vector<std::string>& AArgs,
                             const std::vector<std::string>& AEnv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    return std::nullopt;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return std::nullopt;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(127);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    for (const auto& e : AEnv) {
      const auto eq = e.find('=');
      if (eq != std::string::npos && eq > 0)
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ASimPath.c_str()));
    for (const auto& a : AArgs)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ASimPath.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return std::nullopt;
  }
  return TSim{pid, in[1], out[0]};
}

// Ends the sim: stdin closed, SIGTERM, SIGKILL should it linger.
void StopSim(TSim& ASim) {
  if (ASim.In >= 0)
    close(ASim.In);
  ASim.In = -1;
  if (ASim.Pid <= 0)
    return;
  kill(ASim.Pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(ASim.Pid, nullptr, WNOHANG) == ASim.Pid) {
      ASim.Pid = -1;
      return;
    }
    usleep(10000);
  }
  kill(ASim.Pid, SIGKILL);
  waitpid(ASim.Pid, nullptr, 0);
  ASim.Pid = -1;
}

// A bare pseudo-terminal for the connection: the slave is linked as a COM port, the master's
// bytes go both ways over the connection until either side ends.
int ServePty(int AConn, const std::string& ADosDevices, int AFrom) {
  auto fail = [&](const std::string& AText) {
    Log(AText);
    const std::string answer = "error: " + AText + "\n";
    WriteAll(AConn, answer.data(), answer.size());
    return 1;
  };
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
    return fail("no pseudo-terminal: " + std::string(std::strerror(errno)));
  const std::string slavePath = ptsname(master);
  // The slave stays open here, so the pair lives while no program holds the port.
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave < 0 || tcgetattr(slave, &tio) != 0)
    return fail("cannot open " + slavePath + ": " + std::strerror(errno));
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  std::string link;
  const int com = LinkComPort(ADosDevices, slavePath, AFrom, link);
  if (com == 0)
    return fail("no free COM port in " + ADosDevices);
  const std::string answer = "port: COM" + std::to_string(com) + "\n";
  bool open = WriteAll(AConn, answer.data(), answer.size());
  Log("COM" + std::to_string(com) + " -> " + slavePath + " for a firmware in process");
  while (open) {
    pollfd fds[2] = {{AConn, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    char buf[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = recv(AConn, buf, sizeof buf, 0);
      if (n > 0)
        open = WriteAll(master, buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        open = false;
    }
    if (open && fds[1].revents != 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0)
        open = WriteAll(AConn, buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        open = false;
    }
  }
  Log("COM" + std::to_string(com) + " released");
  close(master);
  close(slave);
  unlink(link.c_str());
  close(AConn);
  return 0;
}

// One connection, in a process of its own.
// AFrom: the COM number to try first.
int Serve(int AConn, const std::string& ASimPath, const std::string& ADosDevices, int AFrom) {
  std::string buffer, line;
  std::vector<std::string> args, env;
  for (;;) {
    if (!ReadLine(AConn, buffer, line, 10000))
      return 1;
    if (line == "start")
      break;
    if (line == "pty" && args.empty() && env.empty())
      return ServePty(AConn, ADosDevices, AFrom);
    if (line.rfind("arg ", 0) == 0)
      args.push_back(line.substr(4));
    else if (line.rfind("env ", 0) == 0)
      env.push_back(line.substr(4));
    else {
      const std::string answer = "error: unknown request\n";
      WriteAll(AConn, answer.data(), answer.size());
      return 1;
    }
  }
  auto fail = [&](const std::string& AText) {
    Log(AText);
    const std::string answer = "error: " + AText + "\n";
    WriteAll(AConn, answer.data(), answer.size());
    return 1;
  };

  char dirTemplate[] = "/tmp/kiren-sim-broker-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr)
    return fail("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  const std::string runtimeDir = dirTemplate;
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);

  std::string link;
  auto cleanup = [&](TSim& ASim) {
    StopSim(ASim);
    if (ASim.Out >= 0)
      close(ASim.Out);
    ASim.Out = -1;
    if (!link.empty())
      unlink(link.c_str());
    std::error_code ec;
    std::filesystem::remove_all(runtimeDir, ec);
  };

  auto started = StartSim(ASimPath, args, env);
  if (!started) {
    std::error_code ec;
    std::filesystem::remove_all(runtimeDir, ec);
    return fail("cannot start " + ASimPath);
  }
  TSim sim = *started;
  std::string out;
  std::string portLine;
  for (;;) {
    if (!ReadLine(sim.Out, out, portLine,
                  static_cast<int>(std::chrono::milliseconds(kStartTimeout).count()))) {
      cleanup(sim);
      return fail("kiren-sim printed no port line: " + out);
    }
    if (portLine.rfind("port: pts/", 0) == 0)
      break;
  }
  const std::string pty = "/dev/" + portLine.substr(6);
  const int com = LinkComPort(ADosDevices, pty, AFrom, link);
  if (com == 0) {
    cleanup(sim);
    return fail("no free COM port in " + ADosDevices);
  }
  const std::string answer = "port: COM" + std::to_string(com) + "\n" + out;
  if (!WriteAll(AConn, answer.data(), answer.size())) {
    cleanup(sim);
    return 1;
  }
  Log("COM" + std::to_string(com) + " -> " + pty + " for kiren-sim " + std::to_string(sim.Pid));

  // The console both ways until either side ends.
  bool connOpen = true;
  while (sim.Out >= 0 && connOpen) {
    pollfd fds[2] = {{AConn, POLLIN, 0}, {sim.Out, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    char buf[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = recv(AConn, buf, sizeof buf, 0);
      if (n > 0) {
        if (sim.In >= 0 && !WriteAll(sim.In, buf, static_cast<std::size_t>(n))) {
          close(sim.In);
          sim.In = -1;
        }
      } else if (n == 0 || errno != EINTR) {
        connOpen = false;
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(sim.Out, buf, sizeof buf);
      if (n > 0) {
        if (!WriteAll(AConn, buf, static_cast<std::size_t>(n)))
          connOpen = false;
      } else if (n == 0 || errno != EINTR) {
        close(sim.Out);
        sim.Out = -1;
      }
    }
  }
  Log("COM" + std::to_string(com) + " released");
  cleanup(sim);
  close(AConn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string simPath, prefix;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--sim")
      simPath = argv[i + 1];
    else if (name == "--wineprefix")
      prefix = argv[i + 1];
  }
  if (simPath.empty() || prefix.empty()) {
    std::cerr << "usage: kiren-sim-broker --sim PATH --wineprefix DIR\n";
    return 2;
  }
  const std::string dosDevices = prefix + "/dosdevices";
  struct stat st {};
  if (stat(dosDevices.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "kiren-sim-broker: " << dosDevices << " is not a folder\n";
    return 2;
  }

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::cerr << "kiren-sim-broker: cannot listen: " << std::strerror(errno) << "\n";
    return 1;
  }
  // Finished handlers are reaped by the system.
  signal(SIGCHLD, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  std::cout << "broker: 127.0.0.1:" << ntohs(addr.sin_port) << std::endl;

  // Each connection tries the number after the previous one's first, so a port just released
  // is not handed to the next sim at once (a test seeing its port gone must not find another
  // test's sim there).
  int nextCom = kFirstCom;

  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return 1;
    }
    if (fds[1].revents != 0) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0)
        return 0;
    }
    if (fds[0].revents != 0) {
      const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0)
        continue;
      const pid_t pid = fork();
      if (pid == 0) {
        close(listener);
        // The starter's pipe stays with the main process; descriptor 0 must stay taken, or the
        // sim's stdin pipe could land on it.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (null > STDIN_FILENO)
          close(null);
        signal(SIGCHLD, SIG_DFL);
        _exit(Serve(conn, simPath, dosDevices, nextCom));
      }
      close(conn);
      ++nextCom;
    }
  }
}
