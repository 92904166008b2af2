// Text commands of the virtual reader's console (kiren-sim reads them from stdin).
#pragma once

#include <string>

#include "sim/card_feed.h"
#include "sim/firmware.h"

namespace kiren::sim {

class TPtyHost;

// A text typed on the console or the command line: \xNN is the character U+00NN (\x1B: ESC),
// \\ a backslash; everything else stays as it is.
std::string UnescapeText(const std::string& AText);

class TConsole {
 public:
  // AHost may be null (no port to unplug).
  TConsole(TFirmware& AFirmware, TPtyHost* AHost)
      : FFirmware(AFirmware), FHost(AHost), FFeed(AFirmware) {}

  // Runs one command line and returns its reply (lines ending in "\n"; empty for a blank
  // line). AQuit becomes true for "quit" and "exit".
  std::string Execute(const std::string& ALine, bool& AQuit);

  static std::string Help();

 private:
  TFirmware& FFirmware;
  TPtyHost* FHost;
  TCardFeed FFeed;

  std::string PutPreset(const std::string& AName, const std::string& AUid);
  std::string Fault(const std::string& AArgs) const;
  std::string EmissionOrWriteFault(const std::string& AName, const std::string& AValue,
                                   TFaults& AFaults) const;
  std::string Emission(const std::string& AArgs);
  std::string Feed(const std::string& AArgs);
  std::string Pull(const std::string& AArg);
  std::string Swap(const std::string& AArgs);
  std::string FeedCards(const std::string& AArg) const;
  std::string Show() const;
};

}  // namespace kiren::sim
