/*
 * Provides the operation names the journal stores and shows, the code and card UID forms rows
 * store, and the ISO 8601 time texts rows carry, together with the parser for time texts given to
 * the journal. A time is split once into calendar parts plus milliseconds, then printed as UTC
 * with "Z" or as local time with its offset. The parser takes a date, an optional time with
 * optional seconds and milliseconds, and an optional zone; without a zone, it reads the time as
 * local.
 */
#include "journal/journal.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "base/calendar_time.h"
#include "base/text_utils.h"

namespace kiren {

namespace {

// One operation's value, its name as stored in the journal, and its text for the operator.
template <class E>
struct TNamed {
  E Value;
  std::string_view Stored;
  const char* Text;
};

// The stored names are persisted in rows; the first entry is also what Find falls back to.
constexpr std::array<TNamed<TJournalOperation>, 4> kOperations{{
    {TJournalOperation::CardCodeWrite, "card_code_write", "Запись кода карты"},
    {TJournalOperation::Issue, "issue", "Выдача карты"},
    {TJournalOperation::Clear, "clear", "Очистка карты"},
    {TJournalOperation::EmissionWrite, "emission_write", "Запись параметров эмиссии"},
}};

template <class E, std::size_t N>
const TNamed<E>& Find(const std::array<TNamed<E>, N>& ATable, E AValue) {
  for (const auto& entry : ATable)
    if (entry.Value == AValue)
      return entry;
  // A value missing from the table gets the first entry, CardCodeWrite's names.
  return ATable[0];
}

template <class E, std::size_t N>
std::optional<E> FindStored(const std::array<TNamed<E>, N>& ATable, std::string_view AName) {
  for (const auto& entry : ATable)
    if (entry.Stored == AName)
      return entry.Value;
  // An unknown stored name gives nothing rather than a default operation.
  return std::nullopt;
}

struct TSplitTime {
  std::tm Tm{};
  int Ms = 0;
  long Offset = 0;  // seconds east of UTC
};

TSplitTime Split(std::chrono::system_clock::time_point ATime, bool ALocal) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(ATime.time_since_epoch()).count();
  std::int64_t secs = ms / 1000;
  // Floor division for times before the epoch: -1 ms gives second -1 and 999 ms, not second 0 and
  // -1 ms.
  int rest = static_cast<int>(ms % 1000);
  if (rest < 0) {
    rest += 1000;
    --secs;
  }
  const time_t t = static_cast<time_t>(secs);
  TSplitTime out;
  out.Ms = rest;
  if (ALocal)
    LocalCalendarTime(t, out.Tm, out.Offset);
  else
    UtcCalendarTime(t, out.Tm);
  return out;
}

std::string DateTimeText(const TSplitTime& AT) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", AT.Tm.tm_year + 1900,
                AT.Tm.tm_mon + 1, AT.Tm.tm_mday, AT.Tm.tm_hour, AT.Tm.tm_min, AT.Tm.tm_sec, AT.Ms);
  return buf;
}

// Reads exactly ACount decimal digits at APos.
bool ReadNumber(std::string_view AText, std::size_t& APos, std::size_t ACount, int& AValue) {
  if (APos + ACount > AText.size())
    return false;
  // On failure, AValue may hold the digits read so far, and APos is left where it was.
  AValue = 0;
  for (std::size_t i = 0; i < ACount; ++i) {
    const char c = AText[APos + i];
    if (c < '0' || c > '9')
      return false;
    AValue = AValue * 10 + (c - '0');
  }
  APos += ACount;
  return true;
}

bool Expect(std::string_view AText, std::size_t& APos, char AChar) {
  if (APos >= AText.size() || AText[APos] != AChar)
    return false;
  ++APos;
  return true;
}

}  // namespace

std::string_view StoredName(TJournalOperation AOperation) {
  return Find(kOperations, AOperation).Stored;
}

std::optional<TJournalOperation> OperationFromStoredName(std::string_view AName) {
  return FindStored(kOperations, AName);
}

std::string OperationText(TJournalOperation AOperation) {
  return Find(kOperations, AOperation).Text;
}

std::optional<std::string> StoredCodeHex(std::string_view ACodeHex) {
  // An empty code is kept as empty rather than refused; any other code is whatever
  // NormalizeCodeHex makes of it.
  if (ACodeHex.empty())
    return std::string();
  return NormalizeCodeHex(ACodeHex);
}

std::string NormalizeCardUid(std::string_view AUid) {
  std::string out;
  // Only spaces are dropped and only a to z are upper-cased, so "04 ab cd" becomes "04ABCD".
  for (const char c : AUid)
    if (c != ' ')
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

std::string IsoUtc(std::chrono::system_clock::time_point ATime) {
  return DateTimeText(Split(ATime, false)) + "Z";
}

std::string IsoLocal(std::chrono::system_clock::time_point ATime) {
  const TSplitTime t = Split(ATime, true);
  // The offset's magnitude gives the hours and minutes: -16200 seconds prints "-04:30" and 10800
  // prints "+03:00".
  const long off = t.Offset < 0 ? -t.Offset : t.Offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", t.Offset < 0 ? '-' : '+', off / 3600,
                off / 60 % 60);
  return DateTimeText(t) + zone;
}

std::chrono::system_clock::time_point RecordedTime(const TJournalRecord& ARecord) {
  // A default time point, the epoch, counts as unset.
  return ARecord.Time == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now()
                                                                 : ARecord.Time;
}

std::optional<std::chrono::system_clock::time_point> ParseJournalTime(std::string_view AText) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!ReadNumber(AText, pos, 4, year) || !Expect(AText, pos, '-') ||
      !ReadNumber(AText, pos, 2, month) || !Expect(AText, pos, '-') ||
      !ReadNumber(AText, pos, 2, day))
    return std::nullopt;
  // Date and time may be joined by 'T' or a space; seconds and milliseconds are optional, and
  // milliseconds take exactly three digits.
  if (pos < AText.size() && (AText[pos] == 'T' || AText[pos] == ' ')) {
    ++pos;
    if (!ReadNumber(AText, pos, 2, hour) || !Expect(AText, pos, ':') ||
        !ReadNumber(AText, pos, 2, minute))
      return std::nullopt;
    // The comma operator steps past ':' before the two digits of the seconds are read.
    if (pos < AText.size() && AText[pos] == ':' && !(++pos, ReadNumber(AText, pos, 2, second)))
      return std::nullopt;
    if (pos < AText.size() && AText[pos] == '.' && !(++pos, ReadNumber(AText, pos, 3, ms)))
      return std::nullopt;
  }
  // Second 60 is accepted, and the day is bounded only by 1 to 31 here.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t t = 0;
  // With no zone, mktime reads the parts as local time, and tm_isdst -1 lets it decide on daylight
  // saving.
  if (pos == AText.size()) {
    tm.tm_isdst = -1;
    t = mktime(&tm);
  } else {
    long offset = 0;
    // A 'Z' means offset 0; any other trailing character fails the end check below, so
    // "2026-12-11X" gives nothing while "2026-12-11Z" is UTC midnight.
    if (AText[pos] == 'Z') {
      ++pos;
    } else if (AText[pos] == '+' || AText[pos] == '-') {
      const long sign = AText[pos++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!ReadNumber(AText, pos, 2, oh) || !Expect(AText, pos, ':') ||
          !ReadNumber(AText, pos, 2, om) || oh > 23 || om > 59)
        return std::nullopt;
      offset = sign * (oh * 3600L + om * 60L);
    }
    if (pos != AText.size())
      return std::nullopt;
    // Subtracting the offset turns wall time into UTC: 17:53 at +03:00 gives 14:53Z.
    t = TimeFromUtcCalendar(tm) - offset;
  }
  // Milliseconds are added after the conversion, because the calendar parts hold whole seconds
  // only.
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

}  // namespace kiren
