// kiren-sim-relay.exe: kiren-sim for Windows test programs under Wine. It asks the broker
// (kiren-sim-broker, a Linux program; address "127.0.0.1:PORT" in KIREN_SIM_BROKER) to start
// kiren-sim and map it as a COM port, prints the broker's "port: COMn" line, and then carries
// the sim's console: its own stdin to the sim, the sim's stdout to its own. So a test starts it
// as it would start kiren-sim on Linux.
//
//   kiren-sim-relay.exe [--env NAME=VALUE]... [--] [kiren-sim arguments]
//
// End of its stdin closes the sending half of the connection; the broker then ends the sim.
// Ending the relay (TerminateProcess) closes the connection, and the broker ends the sim too. It
// exits 0 when the sim's output has ended, 3 when the broker could not be reached or refused.
// winsock2.h comes before windows.h, and shellapi.h after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFailed = 3;

bool SendAll(SOCKET ASocket, const char* AData, std::size_t ASize) {
  while (ASize > 0) {
    const int n = send(ASocket, AData, static_cast<int>(ASize), 0);
    if (n <= 0)
      return false;
    AData += n;
    ASize -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteOut(const char* AData, std::size_t ASize) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (ASize > 0) {
    DWORD done = 0;
    if (!WriteFile(out, AData, static_cast<DWORD>(ASize), &done, nullptr) || done == 0)
      return false;
    AData += done;
    ASize -= done;
  }
  return true;
}

// The arguments as UTF-8 (main's argv is in the ANSI code page and would lose Cyrillic text).
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), n, nullptr, nullptr);
    a.resize(a.size() - 1);
    args.push_back(a);
  }
  LocalFree(wide);
  return args;
}

int Fail(const std::string& AText) {
  std::fprintf(stderr, "kiren-sim-relay: %s\n", AText.c_str());
  return kFailed;
}

}  // namespace

int main() {
  const std::vector<std::string> argv = Arguments();
  std::string request;
  std::size_t i = 1;
  for (; i < argv.size(); ++i) {
    if (argv[i] == "--") {
      ++i;
      break;
    }
    if (argv[i] == "--env" && i + 1 < argv.size())
      request += "env " + argv[++i] + "\n";
    else
      break;
  }
  for (; i < argv.size(); ++i)
    request += "arg " + argv[i] + "\n";
  request += "start\n";

  const char* address = std::getenv("KIREN_SIM_BROKER");
  if (address == nullptr || *address == '\0')
    return Fail("KIREN_SIM_BROKER is not set (the Windows tests run through scripts/windows test)");
  const std::string text = address;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos)
    return Fail("KIREN_SIM_BROKER is not HOST:PORT: " + text);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
    return Fail("WSAStartup failed");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &found) !=
      0)
    return Fail("bad broker address " + text);
  const SOCKET sock = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected = sock != INVALID_SOCKET &&
                         connect(sock, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected)
    return Fail("cannot connect to the broker at " + text);
  if (!SendAll(sock, request.data(), request.size()))
    return Fail("the broker closed the connection");

  // The broker's answer line, then the console.
  std::string received;
  char buf[4096];
  std::size_t eol;
  while ((eol = received.find('\n')) == std::string::npos) {
    const int n = recv(sock, buf, sizeof buf, 0);
    if (n <= 0)
      return Fail("the broker gave no answer");
    received.append(buf, static_cast<std::size_t>(n));
  }
  if (received.rfind("port: ", 0) != 0)
    return Fail(received.substr(0, eol));
  if (!WriteOut(received.data(), received.size()))
    return kFailed;

  std::thread([sock] {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char data[4096];
    DWORD n = 0;
    while (ReadFile(in, data, sizeof data, &n, nullptr) && n > 0) {
      if (!SendAll(sock, data, n))
        return;
    }
    shutdown(sock, SD_SEND);
  }).detach();

  for (;;) {
    const int n = recv(sock, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    if (!WriteOut(buf, static_cast<std::size_t>(n)))
      break;
  }
  std::fflush(stdout);
  // The stdin thread may still wait in ReadFile; the process ends regardless.
  ExitProcess(0);
}
