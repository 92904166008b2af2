/*
 * Tests the two card records the reader returns. For TKirenCard, a fixed 0x50 record, the first
 * five bytes pick the layout and later bytes hold the code, the Sorvel fields and the counter. Its
 * tests cover layout detection, the Info and CardCode texts per layout, and the universal layout's
 * length and kind bytes. TKirenCardEx is filled by LoadFromBuf from an 18-byte big-endian fixed
 * part plus a text buffer, and its Info text follows the flag byte.
 */
#include "protocol/card_content.h"

#include <gtest/gtest.h>

namespace kiren {
namespace {

// A 0x50 record from its bytes (the rest zero).
TKirenCard Record(const Bytes& ABytes) {
  // Relies on a default TKirenCard being all zero; ABytes must not be longer than card.data, since
  // std::copy does not check the end.
  TKirenCard card;
  std::copy(ABytes.begin(), ABytes.end(), card.data.begin());
  return card;
}

// Header bytes followed by the bytes from position 5 on.
TKirenCard Record(const Bytes& AHeader, const Bytes& ARest) {
  // AHeader is five bytes in every call here, so ARest starts at position 5.
  Bytes all = AHeader;
  all.insert(all.end(), ARest.begin(), ARest.end());
  return Record(all);
}

// Byte 3 with high nibble D means Universal whatever its low nibble and byte 4. After FF FF FF,
// the byte pair FF FF, FF 0F, FF FE or FF FD picks Sorvel, Sorvel_V, Unknown or LongCode, and EF
// 1F picks Perco_V. The FF FF FE row, unmatched pairs and the all-zero record fall back to
// ShortCode.
TEST(KirenCard, LayoutFromHeader) {
  const struct {
    Bytes hdr;
    TCardType type;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xD4, 0x00}, TCardType::Universal},
      {{0xFF, 0xFF, 0xFF, 0xDF, 0x99}, TCardType::Universal},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, TCardType::Sorvel},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, TCardType::Sorvel_V},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, TCardType::Unknown},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, TCardType::LongCode},
      {{0xFF, 0xFF, 0xFF, 0xEF, 0x1F}, TCardType::Perco_V},
      {{0xFF, 0xFF, 0xFF, 0xEF, 0x1E}, TCardType::ShortCode},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}, TCardType::ShortCode},
      {{0xFF, 0xFF, 0xFE, 0xD4, 0x00}, TCardType::ShortCode},
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, TCardType::ShortCode},
      {{}, TCardType::ShortCode},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Record(c.hdr).CardType(), c.type) << testing::PrintToString(c.hdr);
}

// One Info call: the record, the code size passed in, the layout Info must report through its out
// parameter, and the whole expected text.
struct TInfoCase {
  const char* name;
  TKirenCard card;
  int size;
  TCardType type;
  std::string text;
};

// Positions 5..19: emitent 01 00 00 00 gives 1 and emission 02 00 gives 2, both little-endian.
// Bytes 00 00 00 03 at 11..14 show as ID 0x03000000 in Info but as decimal 3 in the card code. DE
// AD BE EF at 15..18 is the counter.
const Bytes kSorvelRest = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                           0x00, 0x03, 0xDE, 0xAD, 0xBE, 0xEF, 0x77};
// The card code is emitent, emission and ID in 10, 5 and 10 decimal digits, with one dash after
// the emitent.
const std::string kSorvelText =
    "=== СОРВЕЛ ===\r\nКод карты: 0000000001-000020000000003\r\n"
    "Эмитент: 0x00000001\r\nЭмиссия: 0x0002\r\nID: 0x03000000";

TEST(KirenCard, InfoForEveryLayout) {
  const Bytes longRest = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                          0x99, 0xAA, 0x01, 0x02, 0x03, 0x04, 0x05};
  // Code texts are the last size bytes of the code area in hex. A ShortCode code ends at byte 4
  // and has at most five bytes (size 8 gives 123456789A), a LongCode code spans bytes 0..14 (size
  // 99 is cut to 15), and a size of zero or below gives an empty code. Perco_V and Sorvel_V add
  // the counter from bytes 15..18.
  const TInfoCase cases[] = {
      {"short 4", Record({0x12, 0x34, 0x56, 0x78, 0x9A}), 4, TCardType::ShortCode,
       "=== КОД КАРТЫ ===\r\n3456789A"},
      {"short 8", Record({0x12, 0x34, 0x56, 0x78, 0x9A}), 8, TCardType::ShortCode,
       "=== КОД КАРТЫ ===\r\n123456789A"},
      {"short 0", Record({0x12, 0x34, 0x56, 0x78, 0x9A}), 0, TCardType::ShortCode,
       "=== КОД КАРТЫ ===\r\n"},
      {"short -3", Record({0x12, 0x34, 0x56, 0x78, 0x9A}), -3, TCardType::ShortCode,
       "=== КОД КАРТЫ ===\r\n"},
      {"empty record", TKirenCard{}, 4, TCardType::ShortCode, "=== КОД КАРТЫ ===\r\n00000000"},
      {"long 4", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, longRest), 4, TCardType::LongCode,
       "=== КОД КАРТЫ ===\r\n778899AA"},
      {"long 15", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, longRest), 15, TCardType::LongCode,
       "=== КОД КАРТЫ ===\r\nFFFFFFFFFD112233445566778899AA"},
      {"long 99", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, longRest), 99, TCardType::LongCode,
       "=== КОД КАРТЫ ===\r\nFFFFFFFFFD112233445566778899AA"},
      {"long -1", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, longRest), -1, TCardType::LongCode,
       "=== КОД КАРТЫ ===\r\n"},
      {"sorvel 4", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kSorvelRest), 4, TCardType::Sorvel,
       kSorvelText},
      {"sorvel 12", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kSorvelRest), 12, TCardType::Sorvel,
       kSorvelText},
      {"sorvel_v", Record({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, kSorvelRest), 4, TCardType::Sorvel_V,
       kSorvelText + "\r\n=== СЧЕТЧИК ===\r\nDEADBEEF"},
      {"perco_v", Record({0xFF, 0xFF, 0xFF, 0xEF, 0x1F}, longRest), 3, TCardType::Perco_V,
       "=== КОД КАРТЫ ===\r\n8899AA\r\n=== СЧЕТЧИК ===\r\n01020304"},
      {"unknown", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, longRest), 4, TCardType::Unknown, ""},
      {"universal", Record({0xFF, 0xFF, 0xFF, 0xD4, 0x00}, {0x00, 0x11, 0x22, 0x33, 0x44}), 4,
       TCardType::Universal, "=== КОД КАРТЫ ===\r\n44332211"},
  };
  for (const auto& c : cases) {
    // Preset to a layout no case expects, so each check shows that Info wrote the type.
    TCardType type = TCardType::Perco;
    EXPECT_EQ(c.card.Info(c.size, type), c.text) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST(KirenCard, FieldsAreLittleEndianAndTheSorvelIdBigEndian) {
  const TKirenCard card = Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kSorvelRest);
  EXPECT_EQ(card.emitent(), 1u);
  EXPECT_EQ(card.emission(), 2u);
  EXPECT_EQ(card.id(), 0x03000000u);
  EXPECT_EQ(card.CardValue(), "DEADBEEF");
  // Sorvel IDs are 32 bits: sizes above 4 use the last four code bytes, 0 gives ID 0.
  EXPECT_EQ(card.CardCode(TCardType::Sorvel, 2), "0000000001-000020000000003");
  EXPECT_EQ(card.CardCode(TCardType::Sorvel, 15), "0000000001-000020000000003");
  EXPECT_EQ(card.CardCode(TCardType::Sorvel_V, 0), "0000000001-000020000000000");
  const TKirenCard big = Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(10, 0xFF));  // widest numbers
  // Ten FF bytes at positions 5..14 fill all three numbers: 32-bit emitent 4294967295, 16-bit
  // emission 65535 and ID 4294967295, exactly the 10, 5 and 10 digit widths.
  EXPECT_EQ(big.CardCode(TCardType::Sorvel, 4), "4294967295-655354294967295");
  // Layouts without Sorvel fields give an empty card code.
  EXPECT_EQ(card.CardCode(TCardType::Universal, 4), "");
  EXPECT_EQ(card.CardCode(TCardType::Unknown, 4), "");
}

TEST(KirenCard, UniversalLayout) {
  // Byte 3 is 0xD0 with the code length in its low nibble and byte 4 is the kind: 1 gives the
  // error text, 2 the Sorvel ID only with length 10, and 4 a value-block line before the code.
  const auto universal = [](std::uint8_t ALen, std::uint8_t AKind, const Bytes& ARest) {
    return Record({0xFF, 0xFF, 0xFF, std::uint8_t(0xD0 | ALen), AKind}, ARest);
  };
  Bytes ramp(15);  // bytes 5..19 hold 05..13 hex
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = std::uint8_t(5 + i);
  // With the ramp each output byte names its position: n=1 gives byte 9, n=4 bytes 9 down to 6,
  // n=5 bytes 14 down to 10 and n=10 bytes 19 down to 10. For n=9 and n=14, bytes 9 down to 6
  // follow those. Length 0, or a code of all zero bytes, prints 00.
  const struct {
    const char* name;
    TKirenCard card;
    std::string text;
  } cases[] = {
      {"error kind", universal(4, 1, ramp), "Ошибка. Код: 4"},
      {"error 15", universal(15, 1, ramp), "Ошибка. Код: 15"},
      {"n=0", universal(0, 0, ramp), "=== КОД КАРТЫ ===\r\n00"},
      {"n=1", universal(1, 0, ramp), "=== КОД КАРТЫ ===\r\n09"},
      {"n=4", universal(4, 0, ramp), "=== КОД КАРТЫ ===\r\n09080706"},
      {"n=5", universal(5, 0, ramp), "=== КОД КАРТЫ ===\r\n0E0D0C0B0A"},
      {"n=9", universal(9, 0, ramp), "=== КОД КАРТЫ ===\r\n0E0D0C0B0A09080706"},
      {"n=10", universal(10, 0, ramp), "=== КОД КАРТЫ ===\r\n131211100F0E0D0C0B0A"},
      {"n=14", universal(14, 0, ramp), "=== КОД КАРТЫ ===\r\n131211100F0E0D0C0B0A09080706"},
      // Length 15 would reach past the record: only bytes 10..19 inside it are taken.
      {"n=15", universal(15, 0, ramp), "=== КОД КАРТЫ ===\r\n131211100F0E0D0C0B0A"},
      {"sorvel id", universal(10, 2, {0, 0, 0, 0, 0, 0x05}), "=== СОРВЕЛ ===\r\nID: 05"},
      {"kind 2 not 10", universal(4, 2, ramp), "=== КОД КАРТЫ ===\r\n09080706"},
      {"value", universal(4, 4, ramp), "Карта c value-блоком\r\n=== КОД КАРТЫ ===\r\n09080706"},
      {"all zero code", universal(4, 0, {}), "=== КОД КАРТЫ ===\r\n00"},
  };
  // For universal records Info gives the same text as CardCodeEx, here with size 4.
  for (const auto& c : cases) {
    EXPECT_EQ(c.card.CardCodeEx(), c.text) << c.name;
    TCardType type;
    EXPECT_EQ(c.card.Info(4, type), c.text) << c.name;
  }
  // The "c" of the value text is the Latin letter.
  EXPECT_NE(universal(4, 4, ramp).CardCodeEx().find("Карта c value"), std::string::npos);
  EXPECT_EQ(universal(4, 4, ramp).CardCodeEx().find("Карта с"), std::string::npos);
}

Bytes Payload55(std::uint8_t AFlags, const std::string& AText) {
  // The 18-byte fixed part is the flag byte, the 7-byte UID, emitent 00 00 01 02, emission 00 05
  // and value 00 00 00 0A, each big-endian; AText follows byte for byte as the buffer.
  Bytes p{AFlags, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00,
          0x00,   0x01, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0A};
  for (const char c : AText)
    p.push_back(static_cast<std::uint8_t>(c));
  return p;
}

TEST(KirenCardEx, LoadFromBufReadsBigEndian) {
  TKirenCardEx card;
  card.LoadFromBuf(Payload55(0x03, "123"));
  EXPECT_EQ(card.Status.value, 0x03);
  EXPECT_EQ(card.UID, (std::array<std::uint8_t, 7>{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_EQ(card.Emitent, 0x0102u);
  EXPECT_EQ(card.Emission, 0x0005u);
  EXPECT_EQ(card.Value, 0x0Au);
  // ID_4 reads UID bytes 3..6 (33 44 55 66) little-endian.
  EXPECT_EQ(card.ID_4(), 0x66554433u);
  EXPECT_EQ(card.buf, (Bytes{'1', '2', '3'}));
  EXPECT_EQ(TKirenCardEx::FixedSize(), 18);

  card.LoadFromBuf(Payload55(0x01, ""));
  EXPECT_TRUE(card.buf.empty());
  EXPECT_EQ(card.WID(), "");
  card.LoadFromBuf(Bytes{0x01, 0x04});  // short: the missing bytes count as zero
  EXPECT_EQ(card.UID[0], 0x04);
  EXPECT_EQ(card.Emitent, 0u);
  EXPECT_TRUE(card.buf.empty());
}

// With bit 0 clear there is no information. Bit 1 picks the Sorvel text with buf as its code, and
// bit 2 appends the counter as 8 hex digits; bit 4 alone adds nothing (0x11). The code text ends
// at the first zero byte of buf, and non-ASCII bytes come out converted.
TEST(KirenCardEx, InfoTexts) {
  const std::string sorvel =
      "=== СОРВЕЛ ===\r\nКод карты: 123\r\nЭмитент: 0x00000102\r\nЭмиссия: 0x0005\r\n"
      "ID: 0x66554433";
  const std::string counter = "\r\n=== СЧЕТЧИК ===\r\n0000000A\r\n";
  const struct {
    std::uint8_t flags;
    std::string text;
    std::string info;
  } cases[] = {
      {0x03, "123", sorvel},
      {0x07, "123", sorvel + counter},
      {0x01, "AB12", "=== КОД КАРТЫ ===\r\nAB12"},
      {0x15, "AB12", "=== КОД КАРТЫ ===\r\nAB12" + counter},
      {0x11, "", "=== КОД КАРТЫ ===\r\n"},
      {0x00, "123", "Нет информации о карте"},
      {0x06, "123", "Нет информации о карте"},
      {0x01, "\xCA\xEE\xE4", "=== КОД КАРТЫ ===\r\nКод"},
      {0x01, std::string("12\0xyz", 6), "=== КОД КАРТЫ ===\r\n12"},
  };
  for (const auto& c : cases) {
    TKirenCardEx card;
    card.LoadFromBuf(Payload55(c.flags, c.text));
    EXPECT_EQ(card.Info(), c.info) << int(c.flags) << " " << c.text;
  }
}

}  // namespace
}  // namespace kiren
