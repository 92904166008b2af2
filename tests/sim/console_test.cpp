/*
 * Drives the simulator's text console one line at a time against a real firmware object and checks
 * both the reply text and the state the commands leave in the firmware. The first test covers card
 * commands, refused input, sector dumps, the version string with its escapes, and quit. The second
 * sets each fault switch, then resets the switches one by one and finally all at once.
 */
#include <gtest/gtest.h>

#include "sim/console.h"

namespace kiren::sim {
namespace {

// Firmware is declared before Console so it is built first, since Console takes it at
// construction. Every Execute call gets the same Quit flag, and only the quit command is expected
// to set it.
struct TRun {
  TFirmware Firmware;
  TConsole Console{Firmware, nullptr};
  bool Quit = false;
  std::string operator()(const std::string& ALine) { return Console.Execute(ALine, Quit); }
};

TEST(Console, CardsVersionDumpAndQuit) {
  TRun run;
  // An empty line gets an empty reply, not an error.
  EXPECT_EQ(run(""), "");
  EXPECT_NE(run("help").find("fault NAME on|off"), std::string::npos);
  EXPECT_EQ(run("4k 01020304"), "ok: 4k card: Mifare Classic 4K, UID 01020304\n");
  EXPECT_EQ(run("card ultralight").rfind("ok: ultralight card: Mifare Ultralight", 0), 0u);
  EXPECT_EQ(run("remove"), "ok: card removed\n");
  EXPECT_FALSE(run.Firmware.HasCard());
  // A 7-byte UID is accepted, and put loads the new1k card kind, as the reply shows.
  EXPECT_EQ(run("put 0A0B0C0D0E0F01"), "ok: new1k card: Mifare Classic 1K, UID 0A0B0C0D0E0F01\n");
  // Each line must be refused: a two-byte UID, non-hex digits, an unknown kind, sector 16 on a 1K
  // card whose sectors run 0 to 15, a non-numeric sector and an unknown command.
  for (const char* bad :
       {"put 0102", "put XYZ", "card nosuch", "dump 16", "dump x", "frobnicate"}) {
    EXPECT_EQ(run(bad).rfind("error: ", 0), 0u) << bad;
  }
  // dump takes a sector number: sector 1 holds blocks 4 to 7, so its dump shows block 7 as the
  // trailer of sector 001.
  const std::string dump = run("dump 1");
  EXPECT_NE(dump.find("blk   7: FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF"),
            std::string::npos);
  EXPECT_NE(dump.find("trailer 001"), std::string::npos);
  EXPECT_EQ(run("version Кирен-М1 v4.1 test"), "ok: version Кирен-М1 v4.1 test\n");
  EXPECT_EQ(run.Firmware.Version(), "Кирен-М1 v4.1 test");
  // Control characters are typed escaped and shown escaped.
  EXPECT_EQ(run("version <b>x</b>\\x1b[2J\\x07 \\\\x41 \\xZZ \\xAB"),
            "ok: version <b>x</b>\\x1B[2J\\x07 \\x41 \\xZZ «\n");
  // In the stored form, the typed \x1b and \x07 became single control bytes, \\x41 kept a single
  // backslash, the invalid \xZZ stayed literal and \xAB arrived as «.
  EXPECT_EQ(run.Firmware.Version(), "<b>x</b>\x1b[2J\a \\x41 \\xZZ «");
  EXPECT_EQ(run("version"), "version: <b>x</b>\\x1B[2J\\x07 \\x41 \\xZZ «\n");
  EXPECT_NE(run("show").find("card: Mifare Classic 1K, UID 0A0B0C0D0E0F01"), std::string::npos);
  EXPECT_FALSE(run.Quit);
  run("quit");
  EXPECT_TRUE(run.Quit);
}

TEST(Console, FaultSwitches) {
  TRun run;
  run("fault half on");
  run("fault delay 150");
  run("fault count 3");
  run("fault cmd A0");
  TFaults f = run.Firmware.Faults();
  EXPECT_TRUE(f.HalfAnswer);
  EXPECT_EQ(f.DelayMs, 150);
  EXPECT_EQ(f.Count, 3);
  EXPECT_EQ(f.OnlyCmd, 0xA0);
  EXPECT_EQ(run("fault half maybe").rfind("error: ", 0), 0u);
  // 1FF does not fit the one-byte command code and is refused.
  EXPECT_EQ(run("fault cmd 1FF").rfind("error: ", 0), 0u);
  // all and any are stored as -1 in Count and OnlyCmd.
  run("fault count all");
  run("fault cmd any");
  run("fault half off");
  f = run.Firmware.Faults();
  EXPECT_FALSE(f.HalfAnswer);
  EXPECT_EQ(f.Count, -1);
  EXPECT_EQ(f.OnlyCmd, -1);
  for (const char* name : {"noanswer", "badcrc", "trailing", "wrongcmd", "long"}) {
    run(std::string("fault ") + name + " on");
  }
  f = run.Firmware.Faults();
  EXPECT_TRUE(f.NoAnswer && f.BadCrc && f.TrailingBytes && f.WrongCommand && f.LongAnswer);
  // fault with no switch name clears every switch at once.
  run("fault off");
  EXPECT_FALSE(run.Firmware.Faults().Any());
}

}  // namespace
}  // namespace kiren::sim
