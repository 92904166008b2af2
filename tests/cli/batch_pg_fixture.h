// kiren-cli's batches of several stations on the PostgreSQL register: the suites' fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../journal/pg_fixture.h"
#include "cli_fixture.h"
#include "journal/pg_journal.h"
#include "support/journal_rows.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace kiren::test {

inline constexpr const char* kSeries = "shared";

class TBatchPgTest : public ::testing::Test {
 protected:
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + FTmp.Path(), "KIREN_LOG_DIR=" + FTmp.Path() + "/logs",
            "LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + FTmp.Path() + "/data"};
  }
  std::unique_ptr<TSimProcess> Sim() {
    return std::make_unique<TSimProcess>(std::vector<std::string>{}, FTmp.Path(), Env());
  }
  // A station's batch: ACount cards of the shared series from code 1000 on the register.
  std::unique_ptr<TProcess> Station(const std::string& APort, const std::string& ARegister,
                                    int ACount, int AIndex) {
    return std::make_unique<TProcess>(
        std::vector<std::string>{KIREN_CLI_PATH, "--json", APort, "write-code", "--block", "4",
                                 "--size", "5", "--code", "1000", "--count", std::to_string(ACount),
                                 "--series", kSeries, "--wait", "20", "--register", ARegister},
        Env(), ErrPath(AIndex));
  }
  std::string ErrPath(int AIndex) const {
    return FTmp.Path() + "/cli" + std::to_string(AIndex) + ".err";
  }
  // Waits until station AIndex waits for its first card (it is connected).
  bool WaitReady(int AIndex) const {
    return WaitFileHolds(ErrPath(AIndex), "Карта 1 из ", 1, std::chrono::seconds(60));
  }
  // A station's cards, one after another: each is put into the field, taken away once the run
  // printed its line, and the next one put once the run saw the empty field (ATakenBefore
  // cards were taken away before). The last card stays unless ATakeLast.
  static void PresentCards(TSimProcess& ASim, TProcess& ACli, const std::string& AErrPath,
                           int AFirstUid, int ACount, int ATakenBefore = 0,
                           bool ATakeLast = false) {
    for (int k = 0; k < ACount; ++k) {
      const std::string uid = std::to_string(AFirstUid + k);
      ASSERT_FALSE(ASim.Command("put " + uid).empty());
      ASSERT_TRUE(ACli.WaitFor("\"uid\":\"" + uid + "\"", std::chrono::seconds(60))) << uid;
      if (k + 1 == ACount && !ATakeLast)
        return;
      ASSERT_FALSE(ASim.Command("remove").empty());
      ASSERT_TRUE(
          WaitFileHolds(AErrPath, "Карта снята", ATakenBefore + k + 1, std::chrono::seconds(60)))
          << uid;
    }
  }
  static std::vector<TJournalRecord> Rows(const std::string& ARegister) {
    return AllRows(OpenPgJournal({.Connection = ARegister}));
  }
  static std::vector<std::uint64_t> Spoiled(const std::string& ARegister) {
    auto journal = OpenPgJournal({.Connection = ARegister});
    if (!journal.ok())
      return {};
    auto spoiled = journal.value()->SpoiledCodes(kSeries);
    return spoiled.ok() ? spoiled.value() : std::vector<std::uint64_t>{};
  }
  // Every code from 1000 up to the highest is on exactly one card or spoiled.
  static void ExpectNoGapsButSpoiled(const std::vector<TJournalRecord>& ARows,
                                     const std::vector<std::uint64_t>& ASpoiled) {
    std::map<std::uint64_t, int> uses;
    for (const auto& row : ARows)
      if (row.ResultCode == 0)
        ++uses[std::stoull(row.CodeDec)];
    for (const auto& [code, count] : uses)
      EXPECT_EQ(count, 1) << "code " << code << " on " << count << " cards";
    const std::set<std::uint64_t> spoiled(ASpoiled.begin(), ASpoiled.end());
    const std::uint64_t top = uses.empty() ? 999 : uses.rbegin()->first;
    for (std::uint64_t code = 1000; code <= top; ++code)
      EXPECT_TRUE(uses.count(code) != 0 || spoiled.count(code) != 0) << "gap at " << code;
  }

  TTempDir FTmp{"kiren-batch-pg"};
};

}  // namespace kiren::test
