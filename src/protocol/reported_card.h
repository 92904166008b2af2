// What the reader reports about the card in its field (the card-content answers 0x55 and
// 0x50), reduced to what the checks compare, and where the reader takes a plain card code from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/card_content.h"
#include "protocol/card_layouts.h"
#include "protocol/protocol.h"
#include "protocol/records.h"

namespace kiren {

// The UID of the 7-byte UID field of a card-content answer (0x55): a 4-byte UID lies
// right-aligned behind three zero bytes.
std::string ContentUid(const std::array<std::uint8_t, 7>& AField);

// The card content the reader reports (command 0x55 or 0x50), reduced to what checks compare.
struct TReportedCard {
  using TKind = TReportKind;
  TKind Kind = TKind::NoCard;
  int ErrorNo = 0;  // Error: the number the reader gives, 0 when none
  // Code: the code in hexadecimal as reported; layouts: their code text.
  std::string Code;
  bool HasValue = false;  // the card holds a value block
  std::optional<std::uint32_t> Emitent;
  std::optional<std::uint16_t> Emission;
  // The full card text for the card panel, as the card poll renders it.
  std::string Text;
  // The card's UID in hexadecimal where the answer carries one (0x55), empty otherwise.
  std::string Uid;

  bool operator==(const TReportedCard&) const = default;
};

TReportedCard ReportedCard(const TKirenCardEx& ACard);
// ACodeSize: the code size the card poll renders the record with.
TReportedCard ReportedCard(const TKirenCard& ACard, int ACodeSize);

// A content read of a check: the command's result code and, when it is 0, the card.
struct TContentRead {
  int ErrCode = kResNotExecuted;
  TReportedCard Card{};
};

// Where the reader takes a plain card code from, as far as the tool knows.
struct TEmissionView {
  enum class TSource { ReaderConfig, LastWritten };
  TSource Source = TSource::LastWritten;
  std::uint8_t BlockNo = 0;
  std::uint8_t Offset = 0;
  std::uint8_t Size = 0;
  std::uint8_t Lbs = 0;
  std::optional<TKey> Key;  // the configuration does not report the key

  bool operator==(const TEmissionView&) const = default;
};

// Block, offset, size and byte order from entry 81 of the reader's configuration; empty when
// the entry is missing or not four numbers.
std::optional<TEmissionView> EmissionFromConfig(const TConfig& AConfig);
TEmissionView EmissionFromPars(const TPercoPars& APars);

}  // namespace kiren
