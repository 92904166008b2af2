// Issuance journal: one row per card-touching operation, kept by a back end behind IJournal
// (a SQLite file by default, or a shared register on a PostgreSQL server).
//
// The journal never holds a key in any form: no field of TJournalRecord carries one and no
// table has a column for one. Callers pass what was done with a card, never how it was opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/card_code.h"
#include "protocol/check_outcome.h"

namespace kiren {

// What was done with the card.
enum class TJournalOperation {
  CardCodeWrite,  // card code written into a block, trailer rewritten with new keys
  Issue,          // card issued in a fixed layout
  Clear,          // card cleared
  EmissionWrite,  // emission parameters written
};

// Stable names stored in the journal ("card_code_write", "verified", ...); never change them.
std::string_view StoredName(TJournalOperation AOperation);
std::optional<TJournalOperation> OperationFromStoredName(std::string_view AName);

// Russian texts for the operator.
std::string OperationText(TJournalOperation AOperation);

// One journal row. Texts are UTF-8.
struct TJournalRecord {
  std::int64_t Id = 0;                           // set by the journal
  std::chrono::system_clock::time_point Time{};  // moment of the operation
  std::string TimeUtc;                           // ISO 8601, set by the journal from Time
  std::string TimeLocal;                         // ISO 8601 with offset, likewise
  std::string Station;                           // host name
  std::string Login;                             // operator's login
  std::string ReaderPort;                        // e.g. /dev/ttyACM0
  std::string Firmware;                          // reader's firmware version
  std::string CardUid;                           // hexadecimal, e.g. "04112233445566"
  std::string CardType;                          // e.g. "Mifare 1K"
  TJournalOperation Operation = TJournalOperation::CardCodeWrite;
  std::optional<int> Block, Offset, Size;            // where the code went
  std::string CodeHex;                               // code written, hexadecimal digits
  std::string CodeDec;                               // the same code in decimal, set by the journal
  std::string Layout;                                // layout of an issued card
  std::optional<std::uint32_t> Emitent;              // issued cards
  std::optional<std::uint32_t> Emission;             // issued cards
  int ResultCode = 0;                                // the operation's result code
  std::string ResultText;                            // and its text
  TCheckOutcome Verify = TCheckOutcome::NotChecked;  // stored by CheckOutcomeName
  std::string UserData;  // issued cards of a user layout: the user data, hexadecimal
  std::string Series;    // card-code writes of a batch: the series the code was handed out by
  // The attempt this row finishes (RecordAttempt); empty: none. Stored beside the row, not
  // read back.
  std::string Request;
  // Set when the row is read: why it does not have its form as stored (its UID, code or time
  // is not what this program writes: the row was changed outside it), empty when it does. A
  // damaged row is shown marked as such, and its fields are not taken for what they claim.
  std::string Damage;

  bool operator==(const TJournalRecord&) const = default;
};

// Why a journal call failed.
enum class TJournalErrorKind {
  None,
  CannotOpen,   // missing folder, no permission, not a file
  ReadOnly,     // the file or its folder cannot be written
  Locked,       // another program holds the journal
  Corrupt,      // not a journal, or damaged
  NewerSchema,  // written by a newer program: left untouched
  Io,           // a statement or a commit failed
  BadInput,     // the call's arguments cannot be used
  NotFound,     // no such series
  Unavailable,  // the register cannot be reached (a server back end)
};

struct TJournalError {
  TJournalErrorKind Kind = TJournalErrorKind::None;
  std::string Message;  // Russian, ready for the operator
};

// A value or the reason there is none. Journal calls never throw. value() only when ok().
template <class T>
class TJournalResult {
 public:
  TJournalResult(T AValue) : FValue(std::move(AValue)) {}
  TJournalResult(TJournalError AError) : FError(std::move(AError)) {}

  bool ok() const { return FValue.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *FValue; }
  T& value() & { return *FValue; }
  T&& value() && { return std::move(*FValue); }
  const TJournalError& error() const { return FError; }

 private:
  std::optional<T> FValue;
  TJournalError FError;
};

struct TJournalOk {};
using TJournalStatus = TJournalResult<TJournalOk>;

// A code already on another card (duplicate guard).
struct TCodeOnOtherCard {
  std::string CardUid;
  std::string TimeUtc;
  std::string TimeLocal;
  std::int64_t Id = 0;
};

// Query filter; empty fields do not filter. Since is inclusive, Until exclusive.
struct TJournalFilter {
  std::string CodeHex{};  // any form NormalizeCodeHex accepts
  std::string CardUid{};  // hexadecimal, blanks and case do not matter
  std::optional<std::chrono::system_clock::time_point> Since{};
  std::optional<std::chrono::system_clock::time_point> Until{};
  std::size_t Limit = 0;  // 0: all rows
};

// A series of codes handed out by the journal, one code per card.
struct TSeries {
  std::string Name;
  std::uint64_t NextCode = 0;
};

// Who a code of a series is handed out for; kept with the code until its card is finished.
struct TAllocationFor {
  std::string CardUid{};  // the card the code is meant for
};

// A code handed out and not finished: no card-code row names it (series and code) and it is
// not spoiled. Left behind by a station stopped between taking the code and journaling its
// card.
struct TOpenAllocation {
  std::string Series;
  std::uint64_t Code = 0;
  std::string Station;                           // host name of the station that took it
  std::int64_t Pid = 0;                          // its process (0: not known)
  std::string CardUid;                           // the card it was meant for (empty: not known)
  std::chrono::system_clock::time_point Time{};  // when it was handed out

  bool operator==(const TOpenAllocation&) const = default;
};

// An operation recorded before it went out whose row never came (RecordAttempt).
struct TOpenAttempt {
  TJournalRecord Row;    // as recorded, with its Request
  std::int64_t Pid = 0;  // the process that recorded it
};

// One object may be called from several threads; it serialises the calls.
//
// Both back ends keep one contract (tests/journal/journal_contract_test.cpp runs it against
// each): the row, its columns and what each may hold are those of journal_columns.h, and a
// call outside them is refused with the same error by both; the duplicate look-up sees
// card-code writes only and compares codes by value; a series hands out each code once and
// records it, with the station, before the write goes out; listing filters and their order
// are those of ListingConditions.
class IJournal {
 public:
  virtual ~IJournal() = default;

  // Where the journal lives, for messages (file path or server description).
  virtual std::string Location() const = 0;
  // False while the journal is known to be out of reach (a register whose server did not
  // answer when last asked): a call now would wait for it again.
  virtual bool Reachable() const { return true; }
  // What the operator should know about how safely the journal is kept (a register whose
  // server is not verified, or that this station's login may rewrite), Russian, one line each;
  // known once the journal has been reached.
  virtual std::vector<std::string> Warnings() const { return {}; }

  // Stores the row and returns its id once it is durably committed. Fills the time texts
  // from ARecord.Time (the current time when unset) and the decimal code from CodeHex.
  virtual TJournalResult<std::int64_t> Append(const TJournalRecord& ARecord) = 0;

  // The newest card-code write of the code (compared by value) on a card other than ACardUid;
  // nothing when the code is unknown or only on ACardUid (writing it again there is a repair).
  // Other operations never count (an issue's user data is no card code). Every attempt counts,
  // whatever its result: a write the reader reported as failed may still have reached the card.
  virtual TJournalResult<std::optional<TCodeOnOtherCard>> FindCodeOnOtherCard(
      const std::string& ACodeHex, const std::string& ACardUid) = 0;

  // Rows newest first.
  virtual TJournalResult<std::vector<TJournalRecord>> Query(const TJournalFilter& AFilter) = 0;

  // Series: creates it starting at AFirstCode, or returns it as it is when it exists.
  virtual TJournalResult<TSeries> OpenSeries(const std::string& AName,
                                             std::uint64_t AFirstCode) = 0;
  // Hands out the series' next code and moves it on, in one transaction: no code is ever
  // handed out twice. The code is recorded with this station (host name), this process and
  // AFor before it is returned; it is finished by a card-code row naming the series and the
  // code, or by MarkSpoiled.
  virtual TJournalResult<std::uint64_t> AllocateCode(const std::string& ASeries,
                                                     const TAllocationFor& AFor) = 0;
  TJournalResult<std::uint64_t> AllocateCode(const std::string& ASeries) {
    return AllocateCode(ASeries, TAllocationFor{});
  }
  // Records ARow, the row of an operation about to go out as it reads when the operation's
  // result never comes, with this process; returns the request that names the attempt. It is
  // finished by appending a row whose Request is that name, or by WithdrawAttempt.
  virtual TJournalResult<std::string> RecordAttempt(const TJournalRecord& ARow) = 0;
  // The operation never went out: its attempt is finished without a row.
  virtual TJournalStatus WithdrawAttempt(const std::string& ARequest) = 0;
  // Attempts of AStation (the rows' station) never finished, oldest first.
  virtual TJournalResult<std::vector<TOpenAttempt>> OpenAttempts(const std::string& AStation) = 0;
  // Codes AStation took and never finished, oldest first.
  virtual TJournalResult<std::vector<TOpenAllocation>> OpenAllocations(
      const std::string& AStation) = 0;
  // Records a handed-out code whose card was not made; it is never handed out again.
  virtual TJournalStatus MarkSpoiled(const std::string& ASeries, std::uint64_t ACode,
                                     const std::string& AReason) = 0;
  virtual TJournalResult<std::vector<std::uint64_t>> SpoiledCodes(const std::string& ASeries) = 0;
};

// ---- Codes ----------------------------------------------------------------------------------

// The code as a row stores it: an empty code stays empty, any other as NormalizeCodeHex gives
// it; nothing for a code that is not hexadecimal.
std::optional<std::string> StoredCodeHex(std::string_view ACodeHex);
// A card UID as rows store it and queries look it up: blanks dropped, letters upper case.
std::string NormalizeCardUid(std::string_view AUid);

// ---- Times ----------------------------------------------------------------------------------

// "2026-12-11T14:53:09.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point ATime);
// "2026-12-11T17:53:09.123+03:00" in the local time zone.
std::string IsoLocal(std::chrono::system_clock::time_point ATime);
// The moment a row records: ARecord.Time, or the current time where it is unset.
std::chrono::system_clock::time_point RecordedTime(const TJournalRecord& ARecord);
// "YYYY-MM-DD" (local midnight), "YYYY-MM-DDThh:mm[:ss[.mmm]]" (local) or either with "Z" or an
// offset such as "+03:00"; nothing for other text.
std::optional<std::chrono::system_clock::time_point> ParseJournalTime(std::string_view AText);

}  // namespace kiren
