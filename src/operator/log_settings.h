// Section [Log] of settings.ini: how the debug log treats keys and how long it is kept.
//   [Log]
//   MaskKeys=0      ; key bytes in the debug log in clear (hidden unless this says 0)
//   KeepDays=90     ; debug logs older than this many days are deleted at start; 0 keeps all
// Read the same way by the window and kiren-cli.
#pragma once

#include <string>
#include <vector>

namespace kiren::op {

inline constexpr int kDefaultLogKeepDays = 90;

struct TLogSettings {
  // Key bytes are blanked in the debug log unless the file turns it off explicitly.
  bool MaskKeys = true;
  // Debug logs older than this many days are deleted when the program starts; 0 keeps all.
  int KeepDays = kDefaultLogKeepDays;
  // Values that could not be used (their default applies), one Russian line each.
  std::vector<std::string> Problems;
};

// The [Log] section of an INI text. A value it cannot read keeps the safe default (keys
// hidden, the usual retention) and is named in Problems.
TLogSettings ParseLogSettings(const std::string& AIniText);

// The [Log] section of the file at APath; a missing or unreadable file, or a link in its
// place (never followed), gives the defaults.
TLogSettings ReadLogSettings(const std::string& APath);

}  // namespace kiren::op
