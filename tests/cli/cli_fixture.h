// kiren-cli runs against a virtual reader (kiren-sim with its console on a pipe), both with a
// private runtime folder and log folder inside the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren::test {

inline std::string ReadFileText(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits until the file at APath holds AText ACount times.
inline bool WaitFileHolds(const std::string& APath, const std::string& AText, int ACount,
                          std::chrono::milliseconds ATimeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  for (;;) {
    const std::string text = ReadFileText(APath);
    int found = 0;
    for (auto pos = text.find(AText); pos != std::string::npos; pos = text.find(AText, pos + 1))
      ++found;
    if (found >= ACount)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class TCliFixture : public ::testing::Test {
 protected:
  explicit TCliFixture(const char* ATempName) : FTmp(ATempName) {}

  void TearDown() override {
    FSim.reset();
    if (HasFailure()) {
      std::cerr << "kept " << FDir << std::endl;
      FTmp.Keep();
    }
  }

  // Runtime folder, logs and journal inside the test's folder; UTF-8 texts.
  std::vector<std::string> PrivateEnv() const {
    return {"XDG_RUNTIME_DIR=" + FDir, "KIREN_LOG_DIR=" + FDir + "/logs", "LC_ALL=C.UTF-8",
            "XDG_DATA_HOME=" + FDir + "/data"};
  }

  // Starts kiren-sim with AArgs and returns its port name.
  std::string StartSimProcess(const std::vector<std::string>& AArgs = {}) {
    FSim = std::make_unique<TSimProcess>(AArgs, FDir, FEnv);
    return FSim->PortName();
  }
  std::unique_ptr<TProcess> Cli(const std::vector<std::string>& AArgs) {
    std::vector<std::string> argv = {KIREN_CLI_PATH};
    argv.insert(argv.end(), AArgs.begin(), AArgs.end());
    return std::make_unique<TProcess>(argv, FEnv, FDir + "/cli.err");
  }
  // Runs kiren-cli to its end; AStatus receives the exit status.
  std::string RunCli(const std::vector<std::string>& AArgs, int& AStatus) {
    auto cli = Cli(AArgs);
    AStatus = cli->Wait(std::chrono::seconds(60)).value_or(-1);
    return cli->Output();
  }

  static std::string ReadText(const std::string& APath) { return ReadFileText(APath); }

  // Waits until kiren-cli's stderr holds AText ACount times.
  bool WaitStderr(const std::string& AText, int ACount) {
    return WaitFileHolds(FDir + "/cli.err", AText, ACount);
  }

  // One card for a batch run of kiren-cli, on the run's events rather than by the clock: puts
  // AUid into kiren-sim's field, waits until the run printed AMarker (its line on the card);
  // unless ALast, takes the card away and waits until the run saw the empty field (its
  // ATaken-th "Карта снята"), since the reader reports the next card only through it.
  void PresentCard(TProcess& ACli, const std::string& AUid, const std::string& AMarker, int ATaken,
                   bool ALast = false) {
    ASSERT_FALSE(FSim->Command("put " + AUid).empty());
    ASSERT_TRUE(ACli.WaitFor(AMarker, std::chrono::seconds(30))) << AUid << "\n" << ACli.Output();
    if (ALast)
      return;
    ASSERT_FALSE(FSim->Command("remove").empty());
    ASSERT_TRUE(WaitStderr("Карта снята", ATaken)) << AUid;
  }

  TTempDir FTmp;
  const std::string FDir = FTmp.Path();
  std::vector<std::string> FEnv;
  std::unique_ptr<TSimProcess> FSim;
};

}  // namespace kiren::test
