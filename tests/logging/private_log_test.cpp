// The debug log is kept to its owner and leaves keys out unless told otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "log_modes.h"
#include "logging/common_logger.h"
#include "logging/dbg_logger.h"
#include "logging/program_dir.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "sim/card.h"
#include "sim/firmware.h"

namespace kiren {
namespace {

using test::LogFixture;
using test::Mode;
using test::NoUmask;

TEST_F(LogFixture, NewFoldersAndFilesAreTheOwnersAlone) {
  NoUmask noUmask;
  auto log = TCommonLogger::Create(fRoot + "a/b/Logs", "dbg_", true, Clock());
  log->AddHexData(Bytes{0x01}, true, "");
  ASSERT_TRUE(log->IsOpened()) << log->GetLastOpenError();
  for (const char* dir : {"a", "a/b", "a/b/Logs"})
    EXPECT_EQ(Mode(fRoot + dir), 0700u) << dir;
  EXPECT_EQ(Mode(fRoot + "a/b/Logs/dbg_2019.07.09_11.41.05.txt"), 0600u);

  // The day folders too.
  log->SetDayInDir(true);
  ASSERT_TRUE(log->Open());
  EXPECT_EQ(Mode(fRoot + "a/b/Logs/2019.07.09"), 0700u);

  // A file that is already there is appended to and keeps its mode.
  WriteFile(fRoot + "kept.txt", "old\r\n");
  ::chmod((fRoot + "kept.txt").c_str(), 0644);
  log->SetDayInDir(false);
  log->SetFileName(fRoot + "kept.txt");
  ASSERT_TRUE(log->Open());
  log->AddStrSimple("new");
  EXPECT_EQ(Mode(fRoot + "kept.txt"), 0644u);
  EXPECT_EQ(ReadCp1251(fRoot + "kept.txt"), "old\r\nnew\r\n");
}

TEST_F(LogFixture, LogsFolderBesideTheProgramIsPrivate) {
  NoUmask noUmask;
  ::unsetenv("KIREN_LOG_DIR");
  SetProgramDir(fRoot + "prog");
  ASSERT_EQ(::mkdir((fRoot + "prog").c_str(), 0755), 0);
  EXPECT_EQ(DbgLogDir(), fRoot + "prog/Logs/");
  EXPECT_EQ(Mode(fRoot + "prog/Logs"), 0700u);
  SetProgramDir("");
}

Bytes Concat(Bytes AFirst, const Bytes& ASecond) {
  AFirst.insert(AFirst.end(), ASecond.begin(), ASecond.end());
  return AFirst;
}

// " **" ACount times.
std::string Stars(int ACount) {
  std::string out;
  for (int i = 0; i < ACount; ++i)
    out += " **";
  return out;
}

Bytes Frame(const Bytes& ACommandBytes) {
  return TBuilder::Finalize(ACommandBytes);
}

TBlock Trailer(const TKey& AKeyA, const std::array<std::uint8_t, 4>& AAccess, const TKey& AKeyB) {
  TBlock t{};
  std::copy(AKeyA.begin(), AKeyA.end(), t.begin());
  std::copy(AAccess.begin(), AAccess.end(), t.begin() + 6);
  std::copy(AKeyB.begin(), AKeyB.end(), t.begin() + 10);
  return t;
}

// A virtual reader with a card whose sector 1 has key B FE FF B2 B3 B4 B5 (two bytes escaped
// on the wire), readable with key A A0..A5: the answer to a trailer read carries it.
class TTrailerReader {
 public:
  TTrailerReader() {
    sim::TCard card = sim::NewClassic1K({0x04, 0x11, 0x22, 0x33});
    card.SetTrailer(1, kKeyA, {0xFF, 0x07, 0x80, 0x69}, kKeyB);
    FFirmware.PutCard(card);
    EXPECT_FALSE(Exchange(TBuilder::Req_LoadKey(kKeyTypeA, kKeyA)).empty());
  }
  // The answer frame to the request frame of ACommandBytes.
  Bytes Exchange(const Bytes& ACommandBytes) { return FFirmware.Receive(Frame(ACommandBytes)); }

  static constexpr TKey kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  static constexpr TKey kKeyB = {0xFE, 0xFF, 0xB2, 0xB3, 0xB4, 0xB5};

 private:
  sim::TFirmware FFirmware;
};

// Every frame that carries a key, as sent by the builders and answered by the virtual reader,
// against its line in the debug log: key bytes, CRC and length byte "**" (one per body byte,
// however escaped); other frames as sent.
TEST(MaskKeys, FramesWithKeysAreLoggedWithoutKeysAndCrc) {
  const TKey plainKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const TKey escapedKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  const TBlock codeTrailer = Trailer({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {0x78, 0x77, 0x88, 0x00},
                                     {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
  const TBlock transportTrailer = Trailer(escapedKey, {0xFF, 0x07, 0x80, 0x69}, escapedKey);
  const std::string loadKey = "FE ** A1 AA ** ** ** ** ** ** ** **";
  const std::string trailerKeys = "** ** ** ** ** ** 78 77 88 00 ** ** ** ** ** ** ** **";
  TTrailerReader reader;
  const Bytes readTrailer = TBuilder::Req_ReadBlock(7, kKeyTypeA);
  const Bytes trailerAnswer = reader.Exchange(readTrailer);
  const Bytes readData = TBuilder::Req_ReadBlock(4, kKeyTypeA);
  const Bytes dataAnswer = reader.Exchange(readData);
  struct TCase {
    const char* Name;
    Bytes Frame;
    std::string Masked;  // the logged text; empty: as sent
    Bytes Request = {};  // for an answer: the command bytes of its request
  };
  const TCase cases[] = {
      {"load key", Frame(TBuilder::Req_LoadKey(kKeyTypeA, plainKey)), loadKey},
      {"load key, escaped key bytes", Frame(TBuilder::Req_LoadKey(kKeyTypeA, escapedKey)), loadKey},
      {"load key cut inside the key",
       Bytes{0xFE, 0x0A, kCmdLoadKey, kKeyTypeA, plainKey[0], plainKey[1]}, "FE ** A1 AA ** **"},
      {"trailer write", Frame(TBuilder::Req_WriteBlock(7, kKeyTypeA, codeTrailer)),
       "FE ** A3 07 AA " + trailerKeys},
      // Block FF and access byte FF stay visible as sent (FF 00).
      {"trailer write, escaped", Frame(TBuilder::Req_WriteBlock(255, kKeyTypeB, transportTrailer)),
       "FE ** A3 FF 00 BB ** ** ** ** ** ** FF 00 07 80 69 ** ** ** ** ** ** ** **"},
      {"trailer write, 4K sector", Frame(TBuilder::Req_WriteBlock(143, kKeyTypeA, codeTrailer)),
       "FE ** A3 8F AA " + trailerKeys},
      {"data block write", Frame(TBuilder::Req_WriteBlock(4, kKeyTypeA, codeTrailer)), ""},
      {"data block write, 4K sector", Frame(TBuilder::Req_WriteBlock(142, kKeyTypeA, codeTrailer)),
       ""},
      {"emission parameters",
       Frame(TBuilder::Req_SetupPerco({.key = {'K', 'E', 'Y', '1', '2', '3'},
                                       .blockNo = 8,
                                       .offset = 0,
                                       .size = 4,
                                       .lbs = 1})),
       "FE ** 51 ** ** ** ** ** ** 08 00 04 01 ** **"},
      {"issuing", Frame(TBuilder::Req_IssueCard(1, "100", "7", "A0A1A2A3A4FF", "0102")),
       "FE ** A7 01 64 00 00 00 07 00 00 00 00 00 ** ** ** ** ** ** 01 02 ** **"},
      {"trailer read request", Frame(readTrailer), ""},
      {"version (command FE, escaped)", Frame(TBuilder::Req_GetVerInfo()), ""},
      {"A1 as a payload byte", Frame(TBuilder::Req_SetupMode(0xA1)), ""},
      // Answers: a trailer read back carries key B (key A reads as zeros).
      {"trailer read answer", trailerAnswer,
       "FE ** A2 00 01 ** ** ** ** ** ** FF 00 07 80 69 ** ** ** ** ** ** ** **", readTrailer},
      // Bytes before the frame may be the rest of an earlier answer; cut after the first half of
      // the escape pair of key B's first byte: no trace of it.
      {"trailer read answer after other bytes, cut inside key B",
       Concat({0xB4, 0xB5}, Bytes(trailerAnswer.begin(), trailerAnswer.begin() + 17)),
       "** ** FE ** A2 00 01 ** ** ** ** ** ** FF 00 07 80 69", readTrailer},
      // The answer twice: the second copy is hidden after the first one's CRC.
      {"trailer read answer repeated", Concat(trailerAnswer, trailerAnswer),
       "FE ** A2 00 01 ** ** ** ** ** ** FF 00 07 80 69" + Stars(6 + 2 + 23), readTrailer},
      {"trailer read answer, cut after key B's first byte",
       Bytes(trailerAnswer.begin(), trailerAnswer.begin() + 18),
       "FE ** A2 00 01 ** ** ** ** ** ** FF 00 07 80 69 **", readTrailer},
      // No frame to be found: the bytes may be the rest of such an answer, all of them hidden.
      {"trailer read answered without a start byte",
       Bytes(trailerAnswer.begin() + 1, trailerAnswer.end()),
       Stars(static_cast<int>(trailerAnswer.size()) - 1).substr(1), readTrailer},
      {"data read answer", dataAnswer, "", readData},
      {"load key answer", reader.Exchange(TBuilder::Req_LoadKey(kKeyTypeA, plainKey)), "",
       TBuilder::Req_LoadKey(kKeyTypeA, plainKey)},
      {"too short", {0xFE}, ""},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string plain = TCommonLogger::BufToHex(c.Frame);
    const bool answer = !c.Request.empty();
    const auto text = [&](bool AMask) {
      return answer ? DbgAnswerHex(Frame(c.Request), c.Frame, AMask)
                    : DbgRequestHex(c.Frame, AMask);
    };
    EXPECT_EQ(text(false), plain);
    EXPECT_EQ(text(true), c.Masked.empty() ? plain : c.Masked) << plain;
  }
  // The answer really carried key B, escaped.
  EXPECT_NE(TCommonLogger::BufToHex(trailerAnswer).find("FF 01 FF 00 B2 B3 B4 B5"),
            std::string::npos);
}

// The lines of a debug log without their timestamps (lines without one as they are).
std::vector<std::string> LogLines(const std::string& AText) {
  static const std::regex timestamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      lines.push_back(std::regex_replace(line, timestamp, ""));
  }
  return lines;
}

TEST_F(LogFixture, DebugLogHidesKeysUnlessSwitchedOffAndSaysSoWhenOff) {
  NoUmask noUmask;
  ::setenv("KIREN_LOG_DIR", fRoot.c_str(), 1);
  const Bytes loadKey =
      Frame(TBuilder::Req_LoadKey(kKeyTypeA, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  TTrailerReader reader;
  const Bytes readTrailer = Frame(TBuilder::Req_ReadBlock(7, kKeyTypeA));
  const Bytes trailerAnswer = reader.Exchange(TBuilder::Req_ReadBlock(7, kKeyTypeA));
  EXPECT_TRUE(GetMaskKeys());  // on unless switched off
  SetMaskKeys(false);          // before the log exists: its file starts with the note
  auto log = DbgLogger();
  log->AddHexData(loadKey, true, "");
  SetMaskKeys(true);
  log->AddHexData(loadKey, true, "");
  // The answer is judged by the request logged before it on this thread.
  log->AddHexData(readTrailer, true, "");
  log->AddHexData(trailerAnswer, false, "");
  SetMaskKeys(false);  // an open file gets the note as its next line
  log->AddHexData(trailerAnswer, false, "");
  SetMaskKeys(true);
  log->Close();
  ::unsetenv("KIREN_LOG_DIR");

  const auto names = Names(fRoot);
  ASSERT_EQ(names.size(), 1u);
  const std::string hiddenAnswer = DbgAnswerHex(readTrailer, trailerAnswer, true);
  EXPECT_EQ(LogLines(ReadCp1251(fRoot + *names.begin())),
            (std::vector<std::string>{kDbgClearKeysNote, ">> " + TCommonLogger::BufToHex(loadKey),
                                      ">> " + DbgRequestHex(loadKey, true),
                                      ">> " + TCommonLogger::BufToHex(readTrailer),
                                      "<< " + hiddenAnswer, kDbgClearKeysNote,
                                      "<< " + TCommonLogger::BufToHex(trailerAnswer)}));
  EXPECT_NE(hiddenAnswer, TCommonLogger::BufToHex(trailerAnswer));
  EXPECT_EQ(Mode(fRoot + *names.begin()), 0600u);
}

}  // namespace
}  // namespace kiren
