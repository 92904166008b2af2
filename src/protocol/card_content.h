#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "protocol/records.h"

namespace kiren {

// The universal layout of the 0x50 record, decoded: FF FF FF Dn kind, then the n code bytes
// in reverse order (kind 1: n is the reader's error number instead).
struct TUniversalCode {
  static constexpr std::uint8_t kKindError = 1;   // the reader could not read the code
  static constexpr std::uint8_t kKindSorvel = 2;  // with 10 code bytes: a Sorvel ID
  static constexpr std::uint8_t kKindValue = 4;   // the card holds a value block

  std::uint8_t Kind = 0;
  int Length = 0;   // n as the record gives it
  int ErrorNo = 0;  // kind 1: the reader's error number
  Bytes Code;       // other kinds: the code, most significant byte first

  bool Error() const { return Kind == kKindError; }
  bool HasValue() const { return Kind == kKindValue; }

  // Where the record places the first (least significant) of ALength code bytes.
  static constexpr std::size_t CodeStart(std::size_t ALength) {
    return (ALength / 5 + 1) * 5 + 5 - ALength;
  }
};

// The code text the reader gives for a card it sees but cannot read ("Ошибка. Код: N"), and
// back: the error number of such a text (0 when it names none), nothing for other texts.
std::string CodeErrorText(int AErrorNo);
std::optional<int> CodeErrorOf(std::string_view AText);

// The card code of a Sorvel-type layout: emitent (10 digits), "-", emission (5 digits) and the
// card's ID (10 digits), as the reader reports it and the tool shows it.
std::string SorvelCode(std::uint32_t AEmitent, std::uint16_t AEmission, std::uint32_t AId);

// Answer of command 0x50: up to 20 bytes, copied unchanged (missing bytes are zero).
// Bytes 0-4 mark the layout; multi-byte fields are little-endian as they lie here:
// emitent at 5 (4 bytes), emission at 9 (2), id at 11 (4), code = bytes 0-14,
// value = bytes 15-19 (15-18 shown).
struct TKirenCard {
  static constexpr std::size_t kSize = 20;
  // The whole code of the short and the long layout, in bytes.
  static constexpr int kShortCodeSize = 5;
  static constexpr int kLongCodeSize = 10;
  // Sorvel IDs are 32-bit numbers: wider code sizes are cut to the last four code bytes.
  static constexpr int kSorvelIdSize = 4;

  std::array<std::uint8_t, kSize> data{};

  bool operator==(const TKirenCard&) const = default;

  std::uint32_t emitent() const;
  std::uint16_t emission() const;
  std::uint32_t id() const;

  // The header bytes 0-4 that mark a record of a marked type: Sorvel, Sorvel_V, Perco_V,
  // LongCode, and Unknown (no card in the field). Empty for the other types.
  static std::optional<std::array<std::uint8_t, 5>> Marker(TCardType AType);
  // Layout from the header bytes 0-4.
  TCardType CardType() const;
  // Card code in layout AType from ASize code bytes; empty for layouts without a code.
  std::string CardCode(TCardType AType, int ASize) const;
  // The universal layout's content; a length the record cannot hold is cut at its end.
  TUniversalCode UniversalCode() const;
  // Text of the universal layout.
  std::string CardCodeEx() const;
  // Bytes 15-18 as eight hexadecimal digits.
  std::string CardValue() const;
  // Full text; ACardType receives CardType().
  std::string Info(int ASize, TCardType& ACardType) const;
};

// Answer of command 0x55: flags, UID, three big-endian numbers, then the card code as text.
struct TKirenCardEx {
  TStatusEx Status;
  std::array<std::uint8_t, 7> UID{};
  std::uint32_t Emitent = 0;
  std::uint16_t Emission = 0;
  std::uint32_t Value = 0;
  Bytes buf;

  bool operator==(const TKirenCardEx&) const = default;

  // Length of the fixed part of the payload.
  static constexpr int FixedSize() { return 18; }
  // Decodes a payload; bytes missing from a payload shorter than FixedSize() count as zero.
  void LoadFromBuf(const Bytes& ABuf);
  // UID bytes 3-6 as a little-endian number.
  std::uint32_t ID_4() const;
  // The card code text (Windows-1251, up to a zero byte) as UTF-8.
  std::string WID() const;
  // The reader's error number when the code text says it cannot read the card (0 when the text
  // names none); nothing for a code.
  std::optional<int> CodeError() const { return CodeErrorOf(WID()); }
  std::string Info() const;
};

}  // namespace kiren
