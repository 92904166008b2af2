// Journal rows as files for spreadsheets and scripts.
#pragma once

#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_columns.h"

namespace kiren {

// How the cells of a CSV export are written.
enum class TCsvStyle {
  // For spreadsheets: a UID, code or user data made of hexadecimal digits as ="…" (leading
  // zeros stay, "12E5" is no number); any other cell starting with = + - @, tab, CR, LF or NUL
  // led by ' (shown as text, never taken for a formula).
  Guarded,
  // The values as they are, for programs that read them.
  Plain,
};

// CSV for spreadsheets set to a Russian locale: UTF-8 with BOM, ";" between fields, CR LF
// between rows, a header row; cells as CsvCell writes them.
std::string JournalToCsv(const std::vector<TJournalRecord>& ARows,
                         TCsvStyle AStyle = TCsvStyle::Guarded);
// One cell: AText guarded as AStyle says, then quoted as RFC 4180 has it (a field holding ;
// " CR or LF in quotes, quotes inside doubled).
std::string CsvCell(const std::string& AText, TCsvKind AKind, TCsvStyle AStyle);
// One JSON object per line.
std::string JournalToJsonLines(const std::vector<TJournalRecord>& ARows);

}  // namespace kiren
