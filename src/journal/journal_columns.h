// The journal row as both back ends store it and the exports write it: one table of columns,
// the stored (normal) form of a row, the conditions of the listing and of the duplicate
// look-up, and the errors every back end words alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace kiren {

// How a field is written to CSV.
enum class TCsvKind {
  Text,        // any text: guarded against being taken for a formula
  Identifier,  // hexadecimal digits that must stay as they are (leading zeros, "1E5")
};

enum class TColumnType {
  Text,     // never NULL
  Integer,  // NULL when the field is unset
};

// A stored value: integer columns as decimal digits; nothing is NULL.
using TStoredValue = std::optional<std::string>;

// What a stored value may be: both back ends refuse a row outside it alike (the register's
// functions check the same on the server).
struct TColumnForm {
  std::size_t MaxLength = 0;      // text columns: most characters; 0: any (the program's own names)
  std::int64_t Min = 0, Max = 0;  // integer columns: the range of values
};

struct TJournalColumn {
  const char* Name;     // the column in both back ends' tables
  const char* JsonKey;  // the key of JSON exports
  TColumnType Type;
  TStoredValue (*Store)(const TJournalRecord&);
  void (*Load)(TJournalRecord&, const TStoredValue&);
  const char* Caption;  // the CSV header
  TCsvKind CsvKind;
  std::string (*Csv)(const TJournalRecord&);
  TColumnForm Form;
};

// The columns every row stores, in table order. The id and the time are not among them: each
// back end keeps those its own way (the id, the time UTC and the local time lead every export).
const std::vector<TJournalColumn>& JournalColumns();
// The column named AName (one of JournalColumns(); std::out_of_range for another name).
const TJournalColumn& JournalColumn(std::string_view AName);
// "station, login, …" (each name after APrefix).
std::string JournalColumnList(std::string_view APrefix = {});

// ARecord as it is stored: code in normal form with its decimal value, UID and user data
// without blanks in upper case, the time texts filled in from RecordedTime. BadInput when the
// code, the user data or the UID is not hexadecimal, or a field is outside its column's form.
TJournalResult<TJournalRecord> StoredRecord(const TJournalRecord& ARecord);
// A card UID as stored (NormalizeCardUid); BadInput when it is not hexadecimal digits.
TJournalResult<std::string> StoredCardUid(std::string_view AUid);
// Why a series cannot be opened under AName from AFirstCode; nothing when it can.
std::optional<TJournalError> SeriesProblem(const std::string& AName, std::uint64_t AFirstCode);
// Why a spoiled code's reason cannot be stored; nothing when it can.
std::optional<TJournalError> SpoilReasonProblem(const std::string& AReason);

// Why ARow, as read back, does not have the form StoredRecord gives a row (UID, code and its
// decimal value, user data, the time texts against the moment), Russian; empty when it has.
std::string RowDamage(const TJournalRecord& ARow);

// One condition of a query: Column Op Value. Column "time" is the row's moment, compared in
// milliseconds since 1970 (Value: their decimal digits); each back end names its own column.
struct TJournalCondition {
  const char* Column;
  const char* Op;
  std::string Value;
};
inline constexpr const char* kTimeColumn = "time";

// The listing's conditions (rows newest first: by time, then by id; at most AFilter.Limit).
TJournalResult<std::vector<TJournalCondition>> ListingConditions(const TJournalFilter& AFilter);
// The duplicate look-up's conditions: card-code writes of the code (by value) on another card.
TJournalResult<std::vector<TJournalCondition>> DuplicateConditions(const std::string& ACodeHex,
                                                                   const std::string& ACardUid);

// A new name for an attempt or a request: 128 random bits in hexadecimal, drawn from the
// system each time (a generator seeded once would repeat its numbers in every process forked
// from this one).
std::string NewRequestId();

// This station's host name ("?" when it cannot be told): who takes the codes and records the
// attempts of this process.
std::string StationName();

// Milliseconds since 1970 and back.
std::int64_t EpochMs(std::chrono::system_clock::time_point ATime);
std::chrono::system_clock::time_point FromEpochMs(std::int64_t AMs);

// ---- Errors both back ends give --------------------------------------------------------------

TJournalError BadCodeError(std::string_view ACode);
TJournalError BadUserDataError(std::string_view AData);
TJournalError BadCardUidError(std::string_view AUid);
// ACaption: the field's CSV caption (or what it is, for fields outside a row).
TJournalError TooLongError(std::string_view ACaption, std::size_t AMaxLength);
TJournalError OutOfRangeError(std::string_view ACaption, std::int64_t AMin, std::int64_t AMax,
                              const std::string& AValue);
TJournalError BadSeriesError(const std::string& AName, std::uint64_t AFirstCode);
TJournalError SeriesNotFoundError(const std::string& AName);
TJournalError SeriesSpentError(const std::string& AName);
TJournalError NotHandedOutError(const std::string& AName, std::uint64_t ACode);

// The largest code a series hands out (both back ends keep codes as signed 64-bit numbers).
inline constexpr std::uint64_t kMaxSeriesCode = 0x7FFFFFFFFFFFFFFFull;
// The longest series name, text field and spoiled code's reason, in characters.
inline constexpr std::size_t kMaxSeriesName = 200;
inline constexpr std::size_t kMaxTextLength = 1000;

}  // namespace kiren
