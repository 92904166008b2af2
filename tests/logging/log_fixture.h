/*
 * Gives each test a fresh temporary folder and a hand-set clock, plus helpers that make loggers
 * there and read back what they wrote. The clock from Clock and SetTime share fNow, so a time set
 * after a logger exists is what that logger sees on its next read.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "base/bytes.h"
#include "base/codepage.h"
#include "logging/common_logger.h"
#include "support/temp_dir.h"

namespace kiren::test {

// A fresh temporary folder per test and a hand-driven clock.
class LogFixture : public ::testing::Test {
 protected:
  // The lambda captures the shared pointer, not the time, so every call reads the current value of
  // *fNow.
  TClock Clock() {
    return [now = fNow] { return *now; };
  }
  void SetTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMs) {
    *fNow = {AYear, AMonth, ADay, AHour, AMin, ASec, AMs};
  }

  std::shared_ptr<ICommonLogger> NewLogger(const std::string& APrefix = "dbg_") {
    return TCommonLogger::Create(fRoot, APrefix, true, Clock());
  }

  // A UTF-8 path as the file system's (wide on Windows, whatever the code page).
  static std::filesystem::path U8Path(const std::string& APath) {
    return std::filesystem::path(std::u8string(APath.begin(), APath.end()));
  }
  static Bytes ReadBytes(const std::string& APath) {
    std::ifstream in(U8Path(APath), std::ios::binary);
    // Reads raw bytes in binary mode, so "\r\n" line ends stay as written; a file that cannot be
    // opened reads as empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string ReadCp1251(const std::string& APath) { return DecodeText(ReadBytes(APath)); }
  static void WriteFile(const std::string& APath, const std::string& AText) {
    std::ofstream(U8Path(APath), std::ios::binary) << AText;
  }

  // Names of the entries directly in ADir.
  static std::set<std::string> Names(const std::string& ADir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ADir))
      names.insert(e.path().filename().string());
    return names;
  }

  TTempDir fDir{"kiren_log"};
  // Joins onto fDir's path, so fDir must be declared first, since members are initialised in
  // declaration order; the trailing "/" lets tests append names directly.
  std::string fRoot = fDir.Path() + "/";
  // With this start, a logger's first file is named dbg_2019.07.09_11.41.05.txt, the name the
  // tests expect.
  std::shared_ptr<TLocalDateTime> fNow =
      std::make_shared<TLocalDateTime>(TLocalDateTime{2019, 7, 9, 11, 41, 5, 123});
};

}  // namespace kiren::test
