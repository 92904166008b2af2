#include "journal/journal_export.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "base/text_escape.h"
#include "base/text_utils.h"
#include "journal/journal_columns.h"

namespace kiren {

namespace {

// The columns of a CSV row: the id and the times, then the stored columns.
struct TCsvColumn {
  const char* Caption;
  TCsvKind Kind;
  std::function<std::string(const TJournalRecord&)> Csv;
};

const std::vector<TCsvColumn>& CsvColumns() {
  static const std::vector<TCsvColumn> columns = [] {
    std::vector<TCsvColumn> out{
        // A damaged row says so beside its number.
        {"№", TCsvKind::Text,
         [](const auto& r) {
           return std::to_string(r.Id) + (r.Damage.empty() ? "" : " (" + r.Damage + ")");
         }},
        {"Время UTC", TCsvKind::Text, [](const auto& r) { return r.TimeUtc; }},
        {"Местное время", TCsvKind::Text, [](const auto& r) { return r.TimeLocal; }},
    };
    for (const TJournalColumn& column : JournalColumns())
      out.push_back({column.Caption, column.CsvKind, column.Csv});
    return out;
  }();
  return columns;
}

bool HexDigitsOnly(const std::string& AText) {
  for (const char c : AText)
    if (HexDigitValue(c) < 0)
      return false;
  return !AText.empty();
}

// A spreadsheet takes a cell starting with one of these for a formula (or drops the character
// and takes what follows).
bool StartsLikeFormula(const std::string& AText) {
  static constexpr char kStarts[] = {'=', '+', '-', '@', '\t', '\r', '\n', '\0'};
  return !AText.empty() &&
         std::find(std::begin(kStarts), std::end(kStarts), AText.front()) != std::end(kStarts);
}

std::string CsvQuoted(const std::string& AText) {
  if (AText.find_first_of(";\"\r\n") == std::string::npos)
    return AText;
  std::string out = "\"";
  for (const char c : AText) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

class TJsonLine {
 public:
  void Add(const char* AKey, const std::string& AValue) {
    Key(AKey);
    FText += JsonString(AValue);
  }
  void Add(const char* AKey, std::string_view AValue) { Add(AKey, std::string(AValue)); }
  void AddNumber(const char* AKey, std::int64_t AValue) { AddRaw(AKey, std::to_string(AValue)); }
  // AValue is JSON already (a number, null).
  void AddRaw(const char* AKey, const std::string& AValue) {
    Key(AKey);
    FText += AValue;
  }
  std::string Str() const { return "{" + FText + "}"; }

 private:
  void Key(const char* AKey) {
    if (!FText.empty())
      FText += ',';
    FText += JsonString(AKey);
    FText += ':';
  }
  std::string FText;
};

std::string JsonLine(const TJournalRecord& ARow) {
  TJsonLine j;
  j.AddNumber("id", ARow.Id);
  j.Add("time_utc", ARow.TimeUtc);
  j.Add("time_local", ARow.TimeLocal);
  for (const TJournalColumn& column : JournalColumns()) {
    const TStoredValue value = column.Store(ARow);
    if (column.Type == TColumnType::Integer)
      j.AddRaw(column.JsonKey, value.value_or("null"));
    else
      j.Add(column.JsonKey, value.value_or(std::string()));
  }
  if (!ARow.Damage.empty())
    j.Add("damaged", ARow.Damage);
  return j.Str();
}

}  // namespace

std::string CsvCell(const std::string& AText, TCsvKind AKind, TCsvStyle AStyle) {
  if (AStyle == TCsvStyle::Plain)
    return CsvQuoted(AText);
  // ="…" keeps leading zeros and long digit runs, and "12E5" is not read as a number; only
  // hexadecimal digits go inside, so nothing there can end the text and start a formula.
  if (AKind == TCsvKind::Identifier && HexDigitsOnly(AText))
    return CsvQuoted("=\"" + AText + "\"");
  return CsvQuoted(StartsLikeFormula(AText) ? "'" + AText : AText);
}

std::string JournalToCsv(const std::vector<TJournalRecord>& ARows, TCsvStyle AStyle) {
  std::string out = "\xEF\xBB\xBF";
  const auto& columns = CsvColumns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    out += (i ? ";" : "") + CsvQuoted(columns[i].Caption);
  out += "\r\n";
  for (const auto& row : ARows) {
    // The fields of a damaged row may hold anything: each is written as guarded text.
    for (std::size_t i = 0; i < columns.size(); ++i)
      out +=
          (i ? ";" : "") + CsvCell(columns[i].Csv(row),
                                   row.Damage.empty() ? columns[i].Kind : TCsvKind::Text, AStyle);
    out += "\r\n";
  }
  return out;
}

std::string JournalToJsonLines(const std::vector<TJournalRecord>& ARows) {
  std::string out;
  for (const auto& row : ARows)
    out += JsonLine(row) + "\n";
  return out;
}

}  // namespace kiren
