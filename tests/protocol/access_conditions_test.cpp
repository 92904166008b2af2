#include "protocol/access_conditions.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kiren {
namespace {

// The published tables below are written as the card's documentation prints them: rows in its
// order (C1 C2 C3 = 000, 010, 100, 110, 001, 011, 101, 111), rights as "key A", "key B",
// "key A|B" or "never".
TAccessKeys Keys(std::string_view AText) {
  if (AText == "key A|B")
    return TAccessKeys::KeyAOrB;
  if (AText == "key A")
    return TAccessKeys::KeyA;
  if (AText == "key B")
    return TAccessKeys::KeyB;
  EXPECT_EQ(AText, "never");
  return TAccessKeys::Never;
}

int Bits(std::string_view AC1C2C3) {
  return (AC1C2C3[0] - '0') << 2 | (AC1C2C3[1] - '0') << 1 | (AC1C2C3[2] - '0');
}

// Access bytes 6-8 for the conditions (C1 C2 C3 as a number) of blocks 0, 1, 2 and the trailer.
std::array<std::uint8_t, 3> Encode(std::array<int, 4> AConditions) {
  int c1 = 0, c2 = 0, c3 = 0;
  for (int i = 0; i < 4; ++i) {
    c1 |= (AConditions[i] >> 2 & 1) << i;
    c2 |= (AConditions[i] >> 1 & 1) << i;
    c3 |= (AConditions[i] & 1) << i;
  }
  return {static_cast<std::uint8_t>((~c2 & 0xF) << 4 | (~c1 & 0xF)),
          static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0xF)),
          static_cast<std::uint8_t>(c3 << 4 | c2)};
}

TAccessConditions Decode(std::array<std::uint8_t, 3> ABytes) {
  return DecodeAccessConditions(ABytes[0], ABytes[1], ABytes[2], 0x69);
}

TEST(AccessConditions, DataBlockConditions) {
  const struct {
    const char* Bits;
    const char* Read;
    const char* Write;
    const char* Increment;
    const char* Decrement;  // decrement, transfer, restore
  } rows[] = {
      // clang-format off
      // C1C2C3  read       write      increment  decrement
      {"000",    "key A|B", "key A|B", "key A|B", "key A|B"},  // transport configuration
      {"010",    "key A|B", "never",   "never",   "never"},    // read/write block
      {"100",    "key A|B", "key B",   "never",   "never"},    // read/write block
      {"110",    "key A|B", "key B",   "key B",   "key A|B"},  // value block
      {"001",    "key A|B", "never",   "never",   "key A|B"},  // value block
      {"011",    "key B",   "key B",   "never",   "never"},    // read/write block
      {"101",    "key B",   "never",   "never",   "never"},    // read/write block
      {"111",    "never",   "never",   "never",   "never"},    // read/write block
      // clang-format on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("condition ") + row.Bits);
    const int bits = Bits(row.Bits);
    const TDataBlockAccess expected{.Bits = static_cast<std::uint8_t>(bits),
                                    .Read = Keys(row.Read),
                                    .Write = Keys(row.Write),
                                    .Increment = Keys(row.Increment),
                                    .Decrement = Keys(row.Decrement)};
    EXPECT_EQ(DataBlockRights(static_cast<std::uint8_t>(bits)), expected);
    // Trailer condition 011 keeps key B secret, so key B's rights stand as the table gives them.
    const auto decoded = Decode(Encode({bits, bits, bits, 0b011}));
    ASSERT_TRUE(decoded.Consistent);
    EXPECT_FALSE(decoded.KeyBReadable);
    for (const auto& block : decoded.Blocks)
      EXPECT_EQ(block, expected);
  }
}

TEST(AccessConditions, TrailerConditions) {
  const struct {
    const char* Bits;
    const char* KeyAWrite;
    const char* AccessBitsRead;
    const char* AccessBitsWrite;
    const char* KeyBRead;
    const char* KeyBWrite;
  } rows[] = {
      // clang-format off
      //         key A      access bits           key B
      // C1C2C3  write      read       write      read       write
      {"000",    "key A",   "key A",   "never",   "key A",   "key A"},  // key B readable
      {"010",    "never",   "key A",   "never",   "key A",   "never"},  // key B readable
      {"100",    "key B",   "key A|B", "never",   "never",   "key B"},
      {"110",    "never",   "key A|B", "never",   "never",   "never"},
      {"001",    "key A",   "key A",   "key A",   "key A",   "key A"},  // key B readable; transport
      {"011",    "key B",   "key A|B", "key B",   "never",   "key B"},
      {"101",    "never",   "key A|B", "key B",   "never",   "never"},
      {"111",    "never",   "key A|B", "never",   "never",   "never"},
      // clang-format on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("condition ") + row.Bits);
    const int bits = Bits(row.Bits);
    const TTrailerAccess expected{.Bits = static_cast<std::uint8_t>(bits),
                                  .KeyAWrite = Keys(row.KeyAWrite),
                                  .AccessBitsRead = Keys(row.AccessBitsRead),
                                  .AccessBitsWrite = Keys(row.AccessBitsWrite),
                                  .KeyBRead = Keys(row.KeyBRead),
                                  .KeyBWrite = Keys(row.KeyBWrite)};
    const bool keyBReadable = expected.KeyBRead != TAccessKeys::Never;
    EXPECT_EQ(TrailerRights(static_cast<std::uint8_t>(bits)), expected);
    const auto decoded = Decode(Encode({0b000, 0b000, 0b000, bits}));
    ASSERT_TRUE(decoded.Consistent);
    EXPECT_EQ(decoded.Trailer, expected);
    EXPECT_EQ(decoded.KeyBReadable, keyBReadable);
    // A readable key B cannot authenticate: data blocks open to "A or B" are open to A only.
    EXPECT_EQ(decoded.Blocks[0].Read, keyBReadable ? TAccessKeys::KeyA : TAccessKeys::KeyAOrB);
  }
}

// Access bytes as they stand on cards, worked out by hand from the bit layout (not by Encode):
// the decoder and the test's own encoder must both agree with them.
TEST(AccessConditions, KnownTrailerBytes) {
  const struct {
    const char* Meaning;
    std::array<std::uint8_t, 4> Bytes;  // bytes 6-9
    std::array<const char*, 4> Bits;    // blocks 0, 1, 2 and the trailer
    bool KeyBReadable;
  } rows[] = {
      {"transport configuration", {0xFF, 0x07, 0x80, 0x69}, {"000", "000", "000", "001"}, true},
      {"data blocks open, keys kept by key B",
       {0x7F, 0x07, 0x88, 0x69},
       {"000", "000", "000", "011"},
       false},
      {"data blocks written with key B",
       {0x78, 0x77, 0x88, 0x69},
       {"100", "100", "100", "011"},
       false},
      {"value blocks", {0x08, 0x77, 0x8F, 0x69}, {"110", "110", "110", "011"}, false},
      {"each block its own condition",
       {0x5C, 0x33, 0xCA, 0x00},
       {"100", "110", "001", "011"},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Meaning);
    Bytes trailer(16, 0xFF);
    std::copy(row.Bytes.begin(), row.Bytes.end(), trailer.begin() + 6);
    const auto t = DecodeSectorTrailer(trailer);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->Consistent);
    EXPECT_EQ(t->UserByte, row.Bytes[3]);
    EXPECT_EQ(t->KeyBReadable, row.KeyBReadable);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(t->Blocks[i].Bits, Bits(row.Bits[i])) << "block " << i;
    EXPECT_EQ(t->Trailer.Bits, Bits(row.Bits[3]));
    EXPECT_EQ(Encode({Bits(row.Bits[0]), Bits(row.Bits[1]), Bits(row.Bits[2]), Bits(row.Bits[3])}),
              (std::array<std::uint8_t, 3>{row.Bytes[0], row.Bytes[1], row.Bytes[2]}));
  }

  // In the transport configuration key B can be read, so every data block is open to key A only.
  const auto transport = DecodeAccessConditions(0xFF, 0x07, 0x80, 0x69);
  for (const auto& block : transport.Blocks)
    EXPECT_EQ(block, (TDataBlockAccess{.Bits = 0,
                                       .Read = TAccessKeys::KeyA,
                                       .Write = TAccessKeys::KeyA,
                                       .Increment = TAccessKeys::KeyA,
                                       .Decrement = TAccessKeys::KeyA}));

  EXPECT_FALSE(DecodeSectorTrailer(Bytes(15, 0)));
}

TEST(AccessConditions, InvertedCopiesThatDoNotMatchLockTheSector) {
  const std::array<std::uint8_t, 3> cases[] = {
      {0xFF, 0x17, 0x80},  // C1 of block 0 set, its inverted copy not cleared
      {0xFF, 0x07, 0x81},  // C2 of block 0
      {0xFF, 0x06, 0x80},  // inverted C3 of block 0
      {0x00, 0x00, 0x00},
  };
  for (const auto& bytes : cases) {
    const auto decoded = Decode(bytes);
    EXPECT_FALSE(decoded.Consistent);
    EXPECT_EQ(decoded.Trailer.AccessBitsRead, TAccessKeys::Never);
    EXPECT_EQ(decoded.Blocks[0].Read, TAccessKeys::Never);
    const auto text = AccessConditionsText(decoded);
    EXPECT_NE(text.find("не совпадают"), std::string::npos) << text;
    EXPECT_NE(text.find("навсегда"), std::string::npos) << text;
    EXPECT_EQ(text.find("чтение — ключ"), std::string::npos) << text;
  }
}

TEST(AccessConditions, Text) {
  EXPECT_EQ(AccessConditionsText(DecodeAccessConditions(0x78, 0x77, 0x88, 0x69), 7),
            "Условия доступа: байты 6–8 78 77 88, байт 9 69 (данные пользователя)\r\n"
            "Блок 4 (условие 100): чтение — ключ A или B, запись — ключ B, инкремент — никогда, "
            "декремент/перенос/восстановление — никогда\r\n"
            "Блок 5 (условие 100): чтение — ключ A или B, запись — ключ B, инкремент — никогда, "
            "декремент/перенос/восстановление — никогда\r\n"
            "Блок 6 (условие 100): чтение — ключ A или B, запись — ключ B, инкремент — никогда, "
            "декремент/перенос/восстановление — никогда\r\n"
            "Трейлер сектора (блок 7) (условие 011): ключ A: чтение — никогда, запись — ключ B; "
            "биты доступа: чтение — ключ A или B, запись — ключ B; ключ B: чтение — никогда, "
            "запись — ключ B");
  // A 16-block sector of a 4K card names groups of five blocks; key B readable is explained.
  const auto text = AccessConditionsText(DecodeAccessConditions(0xFF, 0x07, 0x80, 0x69), 143);
  EXPECT_NE(text.find("Блоки 128–132 (условие 000)"), std::string::npos) << text;
  EXPECT_NE(text.find("Блоки 138–142"), std::string::npos) << text;
  EXPECT_NE(text.find("Ключ B читается с карты"), std::string::npos) << text;
  EXPECT_NE(
      AccessConditionsText(DecodeAccessConditions(0xFF, 0x07, 0x80, 0x69)).find("Блок 2 сектора"),
      std::string::npos);
}

}  // namespace
}  // namespace kiren
