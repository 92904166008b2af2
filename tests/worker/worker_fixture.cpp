/*
 * Test helpers that run a worker (TTh) against a simulated reader, pumping the event loop on the
 * test thread. SetUp sends the debug log to a temp dir and hosts the firmware on a port. Start
 * creates the worker, whose end callback records the reason. Stop then pumps the loop until that
 * callback has run.
 */
#include "worker_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "logging/dbg_logger.h"

namespace kiren::test {

std::vector<Bytes> RequestsOf(const sim::TFirmware& AFirmware, std::uint8_t ACmd) {
  std::vector<Bytes> found;
  for (const Bytes& req : AFirmware.History())
    if (!req.empty() && req.front() == ACmd)
      found.push_back(req);
  return found;
}

std::vector<std::uint8_t> CommandsOf(const sim::TFirmware& AFirmware) {
  std::vector<std::uint8_t> cmds;
  for (const Bytes& req : AFirmware.History())
    if (!req.empty())
      cmds.push_back(req.front());
  return cmds;
}

void TWorkerTest::SetUp() {
  auto logger = DbgLogger();
  logger->Close();
  logger->SetDir(LogDir.Path());
  Host = std::make_unique<TFirmwareHost>(Firmware);
}

void TWorkerTest::TearDown() {
  Stop();
  Host.reset();
  DbgLogger()->Close();
}

void TWorkerTest::Start(bool AUsedWiegand, const std::string& APort) {
  Ended = false;
  Started = true;
  Th = TTh::Create(
      APort.empty() ? Host->PortName() : APort, AUsedWiegand,
      [this](TTh* ASender) {
        EndReason = ASender->EndReason();
        Ended = true;
        // Clearing Th keeps Stop from calling Terminate on a worker that has already ended.
        Th = nullptr;
      },
      View, Loop);
}

void TWorkerTest::Stop() {
  // Without a prior Start, no end callback will ever come, so waiting would only time out.
  if (!Started)
    return;
  if (Th != nullptr)
    Th->Terminate();
  RunUntil([this] { return Ended; }, 30s);
}

bool TWorkerTest::WaitCards(std::size_t ACount, std::chrono::milliseconds ATimeout) {
  // The target counts from cards already recorded: with 3 shown and ACount 2, this waits for 5.
  const std::size_t target = View.Cards.size() + ACount;
  return RunUntil([&] { return View.Cards.size() >= target; }, ATimeout);
}

}  // namespace kiren::test
