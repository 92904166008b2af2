// Files with a past modification time, for tests of what is deleted after so many days.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace kiren::test {

// Writes AText as the file APath and dates its last write ADaysAgo days back.
inline void WriteAgedFile(const std::string& APath, const std::string& AText, int ADaysAgo) {
  std::ofstream(APath) << AText;
  const auto when = std::filesystem::last_write_time(APath) - ADaysAgo * std::chrono::hours(24);
  std::filesystem::last_write_time(APath, when);
}

// Names of the entries directly in ADir.
inline std::set<std::string> FileNamesIn(const std::string& ADir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ADir))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace kiren::test
