/*
 * Tests the serial frame layer. A frame is the start byte FE, a length byte and the stuffed body:
 * the command and data, then their CRC-16/CCITT-FALSE high byte first, with FE and FF inside sent
 * as FF 01 and FF 00. TBuilder::Finalize builds frames, and TParser::CheckAnswer finds one in
 * received bytes and returns the unstuffed body. CheckCRC verifies the CRC at the body's end, and
 * ReadWire records where each body byte came from.
 */
#include "protocol/frame.h"
#include "protocol/crc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace kiren {
namespace {

// Independent reference: CRC-16/CCITT-FALSE computed bit by bit.
std::uint16_t BitwiseCrc(const Bytes& AData) {
  // Initial value FFFF, polynomial 1021, most significant bit first and no final XOR: the
  // CCITT-FALSE parameters.
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : AData) {
    crc ^= std::uint16_t(b << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
  }
  return crc;
}

Bytes Ascii(const std::string& AText) {
  return Bytes(AText.begin(), AText.end());
}

TEST(Crc, CheckValueAndEmptyRange) {
  // Start positions count from 1 and count 0 means to the end; 29B1 is the standard check value
  // for 123456789, and an empty range leaves FFFF.
  EXPECT_EQ(CalcCRC16(Ascii("123456789"), 1, 0), 0x29B1);
  EXPECT_EQ(CalcCRC16(Bytes{}, 1, 0), 0xFFFF);
  EXPECT_EQ(CRC16Str(Ascii("123456789")), (Bytes{0x29, 0xB1}));
}

TEST(Crc, StartAndCountSelectTheRange) {
  const Bytes data = Ascii("xx123456789yy");
  // Start 3 skips the two x bytes and count 9 stops before yy.
  EXPECT_EQ(CalcCRC16(data, 3, 9), 0x29B1);
  EXPECT_EQ(CalcCRC16(Ascii("xx123456789"), 3, 0), 0x29B1);    // count 0: to the end
  EXPECT_EQ(CalcCRC16(Ascii("xx123456789"), 3, -5), 0x29B1);   // negative: to the end
  EXPECT_EQ(CalcCRC16(Ascii("xx123456789"), 3, 100), 0x29B1);  // past the end: to the end
  EXPECT_EQ(CalcCRC16(data, 100, 5), 0xFFFF);                  // start past the end
}

TEST(Crc, TableAgreesWithBitwiseReferenceOnRandomBuffers) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> len(0, 140), byte(0, 255);
  for (int i = 0; i < 3000; ++i) {
    Bytes data(std::size_t(len(rng)));
    for (auto& b : data)
      b = std::uint8_t(byte(rng));
    ASSERT_EQ(CalcCRC16(data, 1, 0), BitwiseCrc(data)) << i;
    if (data.empty())
      continue;  // a bare CRC is too short to check
    Bytes framed = data;
    const Bytes crc = CRC16Str(data);
    framed.insert(framed.end(), crc.begin(), crc.end());
    ASSERT_TRUE(CheckCRC16(framed, 1, 0));
    // The mask 1 + n % 255 lies in 1..255, so the chosen byte always changes; a 16-bit CRC detects
    // every error confined to one byte.
    framed[std::size_t(byte(rng)) % framed.size()] ^= std::uint8_t(1 + byte(rng) % 255);
    ASSERT_FALSE(CheckCRC16(framed, 1, 0)) << i;  // a single damaged byte is always caught
  }
}

TEST(Crc, CheckNeedsMoreThanTwoBytes) {
  EXPECT_FALSE(CheckCRC16(Bytes{}, 1, 0));
  EXPECT_FALSE(CheckCRC16(Bytes{0xFF, 0xFF}, 1, 0));  // the CRC of nothing, yet refused
  // A0 54 1A passes because 541A is the CRC of the single byte A0.
  EXPECT_TRUE(CheckCRC16(Bytes{0xA0, 0x54, 0x1A}, 1, 0));
}

struct TWorkedFrame {
  Bytes cmd;
  std::uint16_t crc;
  Bytes wire;
};

TEST(Frame, WorkedFramesByteForByte) {
  // The length byte counts the wire bytes after it, escapes included: FE becomes FF 01 (length 4),
  // and body FF FF 00 becomes FF 00 FF 00 00 (length 5). An empty command still carries CRC FFFF,
  // stuffed to FF 00 FF 00.
  const TWorkedFrame frames[] = {
      {{0xFE}, 0xEF21, {0xFE, 0x04, 0xFF, 0x01, 0xEF, 0x21}},
      {{0xFF}, 0xFF00, {0xFE, 0x05, 0xFF, 0x00, 0xFF, 0x00, 0x00}},
      {{0xA0}, 0x541A, {0xFE, 0x03, 0xA0, 0x54, 0x1A}},
      {{0x55}, 0xEBA0, {0xFE, 0x03, 0x55, 0xEB, 0xA0}},
      {{0x52, 0x02}, 0x5590, {0xFE, 0x04, 0x52, 0x02, 0x55, 0x90}},
      {{0xA2, 0x04, 0xAA}, 0xC704, {0xFE, 0x05, 0xA2, 0x04, 0xAA, 0xC7, 0x04}},
      {{}, 0xFFFF, {0xFE, 0x04, 0xFF, 0x00, 0xFF, 0x00}},
  };
  for (const auto& f : frames) {
    EXPECT_EQ(CalcCRC16(f.cmd, 1, 0), f.crc);
    EXPECT_EQ(TBuilder::Finalize(f.cmd), f.wire);
    Bytes block;
    // CheckAnswer returns the unstuffed body with its CRC; CheckCRC wants more than two bytes, so
    // the empty command fails there.
    ASSERT_TRUE(TParser::CheckAnswer(f.wire, int(f.wire.size()), block));
    Bytes expected = f.cmd;
    expected.push_back(std::uint8_t(f.crc >> 8));
    expected.push_back(std::uint8_t(f.crc & 0xFF));
    EXPECT_EQ(block, expected);
    EXPECT_EQ(TParser::CheckCRC(block), !f.cmd.empty());
  }
}

TEST(Frame, RandomBodiesSurviveTheRoundTrip) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> len(1, 60), byte(0, 255);
  for (int i = 0; i < 2000; ++i) {
    Bytes cmd(std::size_t(len(rng)));
    for (auto& b : cmd)
      b = std::uint8_t(i % 3 ? byte(rng) : 0xFE + byte(rng) % 2);
    const Bytes wire = TBuilder::Finalize(cmd);
    // Escapes never produce FE, so the start byte is the only FE on the wire, and the length byte
    // equals the wire size minus the start and length bytes.
    ASSERT_EQ(std::count(wire.begin(), wire.end(), 0xFE), 1);
    ASSERT_EQ(wire[1], wire.size() - 2);
    Bytes block;
    if (wire[1] > kFrameMaxLength) {
      ASSERT_FALSE(TParser::CheckAnswer(wire, int(wire.size()), block));
      continue;
    }
    ASSERT_TRUE(TParser::CheckAnswer(wire, int(wire.size()), block));
    ASSERT_TRUE(TParser::CheckCRC(block));
    ASSERT_EQ(Bytes(block.begin(), block.end() - 2), cmd);
  }
}

TEST(Frame, StuffingKeepsTheBytesBeforeStartPos) {
  const Bytes data{0xFE, 0xFF, 0x01, 0xFE};
  // StartPos counts from 1 and bytes before it are copied unescaped: with 3 the leading FE FF stay
  // and only the last FE becomes FF 01.
  EXPECT_EQ(TBuilder::Stuffing(data, 3), (Bytes{0xFE, 0xFF, 0x01, 0xFF, 0x01}));
  EXPECT_EQ(TBuilder::Stuffing(data, 1), (Bytes{0xFF, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0x01}));
  // A negative start behaves like 1, and a start past the end leaves the data as it is.
  EXPECT_EQ(TBuilder::Stuffing(data, -4), TBuilder::Stuffing(data, 1));
  EXPECT_EQ(TBuilder::Stuffing(data, 99), data);
  EXPECT_EQ(TBuilder::Stuffing(Bytes{}, 1), Bytes{});
}

Bytes Padded(Bytes AData, std::size_t ASize) {
  AData.resize(ASize, 0x00);
  return AData;
}

// Stands for the buffer length in the table; negative and far from the sizes 0 and -7 that are
// tested as themselves.
constexpr int kWhole = -1000;  // Size: the whole buffer

struct TAnswerCase {
  const char* name;
  Bytes rx;
  int size;
  bool complete;
  Bytes block;
  bool crcOk;
};

// CheckAnswer looks only at the first Size bytes (a larger Size is cut to the buffer) and skips
// noise up to the first FE. It then needs a length byte of 2..128 with that many bytes after it.
// On success the block holds every byte after the length byte up to Size, so trailing bytes stay
// in it and break the CRC. On failure the block is emptied.
TEST(Parser, CheckAnswerCases) {
  const TAnswerCase cases[] = {
      {"plain", {0xFE, 0x03, 0xA0, 0x54, 0x1A}, kWhole, true, {0xA0, 0x54, 0x1A}, true},
      {"noise before FE",
       {0x00, 0x12, 0xFE, 0x03, 0xA0, 0x54, 0x1A},
       7,
       true,
       {0xA0, 0x54, 0x1A},
       true},
      {"no FE", {0x00, 0x03, 0xA0, 0x54, 0x1A}, kWhole, false, {}, false},
      {"FE last", {0x00, 0x12, 0xFE}, kWhole, false, {}, false},
      {"incomplete", {0xFE, 0x03, 0xA0, 0x54}, kWhole, false, {}, false},
      {"rest not yet counted", {0xFE, 0x03, 0xA0, 0x54, 0x1A}, 4, false, {}, false},
      {"length 0", {0xFE, 0x00, 0xA0, 0x54, 0x1A}, kWhole, false, {}, false},
      {"length 1", {0xFE, 0x01, 0xA0, 0x54, 0x1A}, kWhole, false, {}, false},
      {"length 129", Padded({0xFE, 129}, 140), kWhole, false, {}, false},
      {"length 2", {0xFE, 0x02, 0xA0, 0x54}, kWhole, true, {0xA0, 0x54}, false},
      {"trailing bytes",
       {0xFE, 0x03, 0xA0, 0x54, 0x1A, 0x33},
       kWhole,
       true,
       {0xA0, 0x54, 0x1A, 0x33},
       false},
      {"escaped body",
       {0xFE, 0x04, 0xFF, 0x01, 0xEF, 0x21},
       kWhole,
       true,
       {0xFE, 0xEF, 0x21},
       true},
      {"size beyond buffer", {0xFE, 0x03, 0xA0, 0x54, 0x1A}, 1000, true, {0xA0, 0x54, 0x1A}, true},
      {"size zero", {0xFE, 0x03, 0xA0, 0x54, 0x1A}, 0, false, {}, false},
      {"size negative", {0xFE, 0x03, 0xA0, 0x54, 0x1A}, -7, false, {}, false},
  };
  for (const auto& c : cases) {
    const int size = c.size == kWhole ? int(c.rx.size()) : c.size;
    // Preset to 0x99 to show the block is replaced even when CheckAnswer fails.
    Bytes block{0x99};
    EXPECT_EQ(TParser::CheckAnswer(c.rx, size, block), c.complete) << c.name;
    EXPECT_EQ(block, c.block) << c.name;
    EXPECT_EQ(TParser::CheckCRC(block), c.crcOk) << c.name;
  }
}

TEST(Parser, LongestFrameIsAccepted) {
  // Length 128 is the largest accepted: 130 bytes complete the frame and 129 are one short.
  Bytes rx{0xFE, 128};
  rx.resize(130, 0x11);
  Bytes block;
  EXPECT_TRUE(TParser::CheckAnswer(rx, 130, block));
  EXPECT_EQ(block.size(), 128u);
  EXPECT_FALSE(TParser::CheckAnswer(rx, 129, block));
}

struct TUnstuffCase {
  Bytes in;
  Bytes out;
};

TEST(Parser, UnStuffingCases) {
  // FF followed by 00 or 01 decodes to FF or FE. FF before any other byte, or at the end, is
  // dropped and the next byte is read afresh, so FF FF 00 gives one FF.
  const TUnstuffCase cases[] = {
      {{0xFF, 0x00}, {0xFF}},
      {{0xFF, 0x01}, {0xFE}},
      {{0x01, 0xFF, 0x02, 0x03}, {0x01, 0x02, 0x03}},
      {{0xFF, 0xFF, 0x00}, {0xFF}},
      {{0xFF, 0xFF, 0x01, 0x05}, {0xFE, 0x05}},
      {{0x05, 0xFF}, {0x05}},
      {{0xFF}, {}},
      {{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TParser::UnStuffing(c.in, int(c.in.size()), 1, true), c.out)
        << testing::PrintToString(c.in);
}

// Wire bytes as the receiving side reads them, each body byte with the wire bytes it came from:
// junk before the start byte, the length byte, escape pairs, a stray FF and one cut at the end.
TEST(Parser, ReadWireKeepsWhereEachBodyByteCameFrom) {
  const Bytes wire{0x00, 0xFE, 0x09, 0xA2, 0xFF, 0x01, 0xFF, 0x02, 0xFF, 0x00, 0xFF};
  const TWireFrame frame = TParser::ReadWire(wire);
  ASSERT_EQ(frame.Start, 1u);
  // Each row is value, wire index and wire size: an escape takes two wire bytes, and the stray FF
  // at 6 is dropped, leaving 02 with size 1.
  const std::vector<std::array<std::size_t, 3>> expected = {
      {0xA2, 3, 1}, {0xFE, 4, 2}, {0x02, 7, 1}, {0xFF, 8, 2}};
  ASSERT_EQ(frame.Body.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame.Body[i].Value, expected[i][0]);
    EXPECT_EQ(frame.Body[i].WirePos, expected[i][1]);
    EXPECT_EQ(frame.Body[i].WireSize, expected[i][2]);
  }
  // Position 4 counts from 1, so UnStuffing starts at the A2 after the length byte and yields the
  // same body.
  EXPECT_EQ(frame.BodyBytes(), TParser::UnStuffing(wire, int(wire.size()), 4, true));
  // With no FE, Start converts to false.
  EXPECT_FALSE(TParser::ReadWire({0x01, 0x02}).Start);
  EXPECT_TRUE(TParser::ReadWire({0xFE}).Body.empty());
}

TEST(Parser, UnStuffingLimitAndLeftPart) {
  const Bytes data{0x10, 0xFF, 0x20, 0xFF, 0x00, 0xFF, 0x01};
  // Start 3 is the 20; true drops the bytes before it, while false keeps them unchanged and
  // decodes only from there.
  EXPECT_EQ(TParser::UnStuffing(data, 7, 3, true), (Bytes{0x20, 0xFF, 0xFE}));
  EXPECT_EQ(TParser::UnStuffing(data, 7, 3, false), (Bytes{0x10, 0xFF, 0x20, 0xFF, 0xFE}));
  EXPECT_EQ(TParser::UnStuffing(data, 4, 3, true), (Bytes{0x20}));  // FF at the limit dropped
  EXPECT_EQ(TParser::UnStuffing(data, 100, 3, true), (Bytes{0x20, 0xFF, 0xFE}));
  // A start past the end with the left part kept returns the data unchanged.
  EXPECT_EQ(TParser::UnStuffing(data, 7, 50, false), data);
}

TEST(Parser, CursorReaders) {
  const Bytes data{0x12, 0x34, 0x56, 0x78, 0x9A};
  const std::uint8_t* p = data.data();
  // Words are big-endian. Readers named with an underscore leave the cursor where it is and the
  // others advance it, so p ends five bytes in after a word, a byte and two buffer bytes.
  EXPECT_EQ(TParser::_GetWord(p), 0x1234);
  EXPECT_EQ(TParser::GetWord(p), 0x1234);
  EXPECT_EQ(TParser::GetByte(p), 0x56);
  std::uint8_t buf[2] = {};
  TParser::GetBuf(p, buf, 2);
  EXPECT_EQ(buf[0], 0x78);
  EXPECT_EQ(buf[1], 0x9A);
  EXPECT_EQ(p, data.data() + 5);
  TParser::_GetBuf(data.data(), buf, 1);
  EXPECT_EQ(buf[0], 0x12);
}

}  // namespace
}  // namespace kiren
