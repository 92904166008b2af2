// Environment variables set by a test and put back as they were afterwards.
#pragma once

#include <optional>
#include <string>

namespace kiren::test {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& AName);

// Sets the variable, or removes it for nullopt.
void SetEnv(const std::string& AName, const std::optional<std::string>& AValue);

// Sets the variable for its lifetime and restores the value it had.
class TScopedEnv {
 public:
  TScopedEnv(std::string AName, const std::optional<std::string>& AValue)
      : FName(std::move(AName)), FSaved(GetEnv(FName)) {
    SetEnv(FName, AValue);
  }
  ~TScopedEnv() { SetEnv(FName, FSaved); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FSaved;
};

// Reads the time zone again from TZ after it was changed (the C library caches it).
void ReloadTimeZone();

}  // namespace kiren::test
