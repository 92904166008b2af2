// Port names on every system: the port in a friendly name, the filter on hardware IDs and
// the numeric order of a port listing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "serial/dev_ports.h"
#include "serial/usb.h"

namespace kiren {
namespace {

TEST(PortNames, FromFriendlyName) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"USB Serial Device (COM7)", "COM7"},
      {"Serial (COM9)", "COM9"},
      {"Кирен-М1 (ttyACM0)", "ttyACM0"},
      {"A (b) (pts/3)", "pts/3"},
      {"(COM1)", "COM1"},  // position 1 is not examined; same text either way
      {"xCOM1)", "COM1"},  // no "(": from position 2
      {"X)", ""},
      {")", ""},
      {"Serial COM9", ""},
      {"", ""},
  };
  for (const auto& [Name, Port] : Cases)
    EXPECT_EQ(PortFromFriendlyName(Name), Port) << Name;
}

TEST(PortNames, NumericSort) {
  EXPECT_EQ(PortNumber("COM10"), 10);
  EXPECT_EQ(PortNumber("ttyS1x2"), 12);
  EXPECT_EQ(PortNumber("LPT"), 1000);
  EXPECT_EQ(PortNumber("COM2147483648"), 1000);
  EXPECT_EQ(PortNumber("COM2147483647"), 2147483647);
  EXPECT_EQ(PortNumber("COM0000000000000000000000000005"), 5);
  TPortArray Ports = {{"COM2", 0}, {"COM10", 0}, {"NUL", 0}, {"COM1", 0}, {"X9999", 0}};
  SortPorts(Ports);
  std::vector<std::string> Names;
  for (const auto& P : Ports)
    Names.push_back(P.name);
  EXPECT_EQ(Names, std::vector<std::string>({"COM1", "COM2", "COM10", "NUL", "X9999"}));
}

TEST(PortNames, HardwareIdFilter) {
  struct TCase {
    const char* HardwareID;
    bool Matches;
  };
  const TCase Cases[] =
      {
          {"USB\\VID_0483&PID_5740&REV_0200", true},
          {"usb\\vid_0483&pid_5740", true},  // the ID is upper-cased before the search
          {"USB\\VID_0483&PID_5741&REV_0200", false},
          {"USB\\VID_0484&PID_5740", false},
          {"", false},
      };
  for (const TCase& C : Cases)
    EXPECT_EQ(HardwareIdMatches(C.HardwareID, kReaderPidVid), C.Matches) << C.HardwareID;
  // The filter itself is taken as it is.
  EXPECT_FALSE(HardwareIdMatches("USB\\VID_0483&PID_5740", "vid_0483&pid_5740"));
}

}  // namespace
}  // namespace kiren
