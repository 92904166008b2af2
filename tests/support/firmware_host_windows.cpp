/*
 * Serves a simulated firmware over a TCP connection to the sim broker named in KIREN_SIM_BROKER.
 * The constructor connects, sends "pty\n" and reads back a "port: COM…" line, then starts a thread
 * running TImpl::Run. Run hands each received chunk to TFirmware::Receive and queues each
 * non-empty answer with its delay, sending queued answers in arrival order once they are due.
 * Hangup and the destructor both go through Close, which stops and joins the thread before it
 * closes the socket, so Run never touches a closed socket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which firmware_host.h may bring in.
#include "firmware_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <thread>

namespace kiren::test {

namespace {

using TClock = std::chrono::steady_clock;

// Connects to the sim broker named in KIREN_SIM_BROKER ("127.0.0.1:PORT").
SOCKET ConnectBroker() {
  const char* address = std::getenv("KIREN_SIM_BROKER");
  if (address == nullptr)
    throw std::runtime_error(
        "KIREN_SIM_BROKER is not set (the Windows tests run through scripts/windows test)");
  const std::string text = address;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos)
    throw std::runtime_error("KIREN_SIM_BROKER is not HOST:PORT: " + text);
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
    throw std::runtime_error("WSAStartup failed");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // AF_INET limits resolution to IPv4, and only the first result is tried.
  if (getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &found) !=
      0)
    throw std::runtime_error("cannot resolve the broker's address " + text);
  SOCKET sock = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected = sock != INVALID_SOCKET &&
                         connect(sock, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  // Freed before the check so that both the success and the failure path release it.
  freeaddrinfo(found);
  if (!connected) {
    if (sock != INVALID_SOCKET)
      closesocket(sock);
    throw std::runtime_error("cannot connect to the broker at " + text);
  }
  return sock;
}

// send may take fewer bytes than offered, so the loop advances past what went out; on an error or
// a closed connection it returns quietly and the rest is not sent.
void SendAll(SOCKET ASock, const char* AData, std::size_t ASize) {
  while (ASize > 0) {
    const int n = send(ASock, AData, static_cast<int>(ASize), 0);
    if (n <= 0)
      return;
    AData += n;
    ASize -= static_cast<std::size_t>(n);
  }
}

}  // namespace

struct TFirmwareHost::TImpl {
  explicit TImpl(sim::TFirmware& AFirmware) : Firmware(AFirmware) {}
  ~TImpl() { Close(); }

  sim::TFirmware& Firmware;
  SOCKET Sock = INVALID_SOCKET;
  std::string Port;
  // Atomic because Close sets it on the caller's thread while Run reads it on its own.
  std::atomic<bool> Stop{false};
  std::thread Thread;

  // Answers what comes over the connection; delayed answers leave in order, a delayed one
  // holding back those behind it, as on the pseudo-terminal.
  void Run() {
    struct TPending {
      TClock::time_point Due;
      Bytes Data;
    };
    std::deque<TPending> pending;
    char buf[4096];
    while (!Stop) {
      // A short wait at most, so a stop is seen soon.
      auto wait = std::chrono::milliseconds(20);
      // Shortens the wait to the time left until the front answer is due, clamped at zero: due in
      // 7 ms waits 7 ms, overdue waits 0.
      if (!pending.empty())
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           pending.front().Due - TClock::now())));
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(Sock, &readable);
      // The wait is at most 20 ms, so it fits in microseconds with zero seconds.
      timeval timeout{0, static_cast<long>(wait.count() * 1000)};
      const int n = select(0, &readable, nullptr, nullptr, &timeout);
      if (n < 0)
        break;
      if (n > 0) {
        const int got = recv(Sock, buf, sizeof buf, 0);
        // Zero means the broker closed the connection, and that ends Run just as an error does.
        if (got <= 0)
          break;
        int delay = 0;
        // Receive reports through delay how many milliseconds to hold the answer.
        Bytes answer = Firmware.Receive(Bytes(buf, buf + got), &delay);
        if (!answer.empty())
          pending.push_back({TClock::now() + std::chrono::milliseconds(delay), std::move(answer)});
      }
      // Only the front is checked, so a later entry due sooner waits behind it: front due at +50
      // ms and next at +10 ms both leave at +50 ms, in order.
      while (!pending.empty() && pending.front().Due <= TClock::now()) {
        const Bytes& data = pending.front().Data;
        SendAll(Sock, reinterpret_cast<const char*>(data.data()), data.size());
        pending.pop_front();
      }
    }
  }

  // Safe to call twice: the second call finds no joinable thread and an invalid socket.
  void Close() {
    Stop = true;
    if (Thread.joinable())
      Thread.join();
    if (Sock != INVALID_SOCKET) {
      shutdown(Sock, SD_BOTH);
      closesocket(Sock);
      Sock = INVALID_SOCKET;
    }
  }
};

TFirmwareHost::TFirmwareHost(sim::TFirmware& AFirmware)
    : FImpl(std::make_unique<TImpl>(AFirmware)) {
  FImpl->Sock = ConnectBroker();
  const std::string request = "pty\n";
  SendAll(FImpl->Sock, request.data(), request.size());
  // The answer's line, byte by byte: what follows it is the port's traffic.
  std::string line;
  char c = 0;
  // Reading one byte at a time leaves the port's traffic after the newline unread for Run. The
  // line is capped at 256 characters and ends early if recv fails.
  while (line.size() < 256 && recv(FImpl->Sock, &c, 1, 0) == 1 && c != '\n')
    line.push_back(c);
  // If this throws, FImpl is destroyed and its Close releases the socket.
  if (line.rfind("port: COM", 0) != 0)
    throw std::runtime_error("the sim broker gave no port: " + line);
  // Drops "port: " (6 characters), leaving "COM…".
  FImpl->Port = line.substr(6);
  // Started last, once Sock and Port are set. The raw pointer stays valid because ~TImpl joins the
  // thread before the impl goes away.
  FImpl->Thread = std::thread([impl = FImpl.get()] { impl->Run(); });
}

TFirmwareHost::~TFirmwareHost() = default;

std::string TFirmwareHost::PortName() const {
  return FImpl->Port;
}

void TFirmwareHost::Hangup() {
  FImpl->Close();
}

}  // namespace kiren::test
