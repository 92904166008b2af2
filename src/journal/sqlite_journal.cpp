/*
 * Keeps the issue journal in a SQLite file. OpenSqliteJournal prepares the file, opens it
 * read-write, refuses a newer or foreign schema, switches to WAL with full sync, runs a quick
 * integrity check and applies the outstanding schema steps. It then hands the connection to
 * TSqliteJournal. Every TSqliteJournal method takes FMutex and goes through Run, which prepares,
 * binds and steps one statement and turns a failing SQLite result code into a TJournalError
 * through SqliteError. Handing out a code advances the series counter and records the allocation
 * in one immediate transaction, and a write attempt is recorded before its write goes out, so
 * OpenAllocations and OpenAttempts can list what a station left unfinished.
 */
#include "journal/sqlite_journal.h"

#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "base/user_files.h"
#include "journal/journal_columns.h"
#include "journal/journal_file.h"

namespace kiren {

namespace {

// ---- RAII for the C API ---------------------------------------------------------------------

struct TDbCloser {
  // sqlite3_close_v2 defers the close instead of failing when statements are still unfinalized.
  void operator()(sqlite3* ADb) const { sqlite3_close_v2(ADb); }
};
using TDb = std::unique_ptr<sqlite3, TDbCloser>;

struct TStmtFinalizer {
  // Run and ReadFirst wrap the statement even when prepare failed; finalizing a null statement
  // does nothing.
  void operator()(sqlite3_stmt* AStmt) const { sqlite3_finalize(AStmt); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtFinalizer>;

// ---- Schema ---------------------------------------------------------------------------------

// Step i brings a file of version i to version i + 1. Steps are only ever appended: a file
// written by any earlier program is brought up to date step by step.
const char* const kMigrations[] = {
    // 0 -> 1: the journal. There is no column for keys: the journal never stores one.
    "CREATE TABLE journal ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"  // milliseconds since 1970-01-01 UTC, for ordering and filters
    " time_utc TEXT NOT NULL,"
    " time_local TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " login TEXT NOT NULL,"
    " reader_port TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " card_uid TEXT NOT NULL,"
    " card_type TEXT NOT NULL,"
    " operation TEXT NOT NULL,"
    " block_no INTEGER,"
    " code_offset INTEGER,"
    " code_size INTEGER,"
    " code_hex TEXT NOT NULL,"
    " code_dec TEXT NOT NULL,"
    " layout TEXT NOT NULL,"
    " emitent INTEGER,"
    " emission INTEGER,"
    " result_code INTEGER NOT NULL,"
    " result_text TEXT NOT NULL,"
    " verify TEXT NOT NULL);"
    "CREATE INDEX journal_code ON journal(code_hex);"
    "CREATE INDEX journal_uid ON journal(card_uid);"
    "CREATE INDEX journal_time ON journal(time_ms);",
    // 1 -> 2: series of codes handed out by the journal, and codes that were spoiled.
    "CREATE TABLE series ("
    " name TEXT PRIMARY KEY,"
    " next_code INTEGER NOT NULL);"
    "CREATE TABLE spoiled_codes ("
    " series TEXT NOT NULL,"
    " code INTEGER NOT NULL,"
    " reason TEXT NOT NULL,"
    " time_utc TEXT NOT NULL,"
    " PRIMARY KEY (series, code));",
    // 2 -> 3: an issue's user data gets a column of its own (it was kept in code_hex, where
    // the duplicate look-up could take it for a card code); a card-code row names the series
    // its code came from; every code handed out is recorded, with its station, before its
    // write goes out, and the spoiled marks join that record.
    "ALTER TABLE journal ADD COLUMN user_data TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE journal ADD COLUMN series TEXT NOT NULL DEFAULT '';"
    "UPDATE journal SET user_data = code_hex, code_hex = '', code_dec = ''"
    " WHERE operation = 'issue' AND code_hex <> '';"
    "CREATE INDEX journal_series ON journal(series, code_dec);"
    "CREATE TABLE code_allocation ("
    " series TEXT NOT NULL,"
    " code INTEGER NOT NULL,"
    " station TEXT NOT NULL,"
    " pid INTEGER,"
    " card_uid TEXT NOT NULL DEFAULT '',"
    " allocated_ms INTEGER NOT NULL,"
    " spoiled_utc TEXT,"
    " spoiled_reason TEXT,"
    " PRIMARY KEY (series, code));"
    "INSERT INTO code_allocation (series, code, station, allocated_ms, spoiled_utc,"
    " spoiled_reason) SELECT series, code, '', 0, time_utc, reason FROM spoiled_codes;"
    "DROP TABLE spoiled_codes;"
    // An operation recorded before it goes out (a single card-code write), as its row reads
    // when its result never comes; finished by the journal row of the same request, or
    // withdrawn when it never went out.
    "ALTER TABLE journal ADD COLUMN request TEXT;"
    "CREATE UNIQUE INDEX journal_request ON journal(request);"
    "CREATE TABLE write_attempt ("
    " request TEXT PRIMARY KEY,"
    " pid INTEGER,"
    " withdrawn INTEGER NOT NULL DEFAULT 0,"
    " time_ms INTEGER NOT NULL,"
    " time_utc TEXT NOT NULL,"
    " time_local TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " login TEXT NOT NULL,"
    " reader_port TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " card_uid TEXT NOT NULL,"
    " card_type TEXT NOT NULL,"
    " operation TEXT NOT NULL,"
    " block_no INTEGER,"
    " code_offset INTEGER,"
    " code_size INTEGER,"
    " code_hex TEXT NOT NULL,"
    " code_dec TEXT NOT NULL,"
    " layout TEXT NOT NULL,"
    " emitent INTEGER,"
    " emission INTEGER,"
    " result_code INTEGER NOT NULL,"
    " result_text TEXT NOT NULL,"
    " verify TEXT NOT NULL,"
    " user_data TEXT NOT NULL,"
    " series TEXT NOT NULL);",
};
// The version a fully migrated file carries in user_version: with the three steps above it is 3,
// and each appended step raises it by one.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// How long a connection waits on another connection's lock before giving up with SQLITE_BUSY,
// which SqliteError words as Locked.
constexpr int kBusyTimeoutMs = 2000;

// ---- Errors ---------------------------------------------------------------------------------

TJournalError Error(TJournalErrorKind AKind, std::string AMessage) {
  return {.Kind = AKind, .Message = std::move(AMessage)};
}

// Wraps a path in guillemets for the operator's messages.
std::string Quoted(const std::string& APath) {
  return "«" + APath + "»";
}

TJournalError CannotOpenError(const std::string& APath, const std::string& ADetail) {
  return Error(TJournalErrorKind::CannotOpen,
               "Не удалось открыть журнал выдачи " + Quoted(APath) + " (" + ADetail + ").");
}

TJournalError ReadOnlyError(const std::string& APath) {
  return Error(TJournalErrorKind::ReadOnly,
               "Журнал выдачи " + Quoted(APath) +
                   " доступен только для чтения: нет права записи в файл или его папку.");
}

// The detail comes from the connection's last message when there is a handle, otherwise from the
// code itself. Masking with 0xFF reduces an extended code (they are switched on when the file is
// opened) to its primary code, so that for example SQLITE_BUSY_SNAPSHOT is also worded as Locked.
TJournalError SqliteError(sqlite3* ADb, int ARc, const std::string& APath) {
  const std::string detail = ADb ? sqlite3_errmsg(ADb) : sqlite3_errstr(ARc);
  switch (ARc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Error(TJournalErrorKind::Locked, "Журнал выдачи " + Quoted(APath) +
                                                  " занят другой программой. Закройте её и "
                                                  "повторите.");
    case SQLITE_READONLY:
      return ReadOnlyError(APath);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Error(TJournalErrorKind::Corrupt,
                   "Файл " + Quoted(APath) +
                       " повреждён или не является журналом выдачи. Файл оставлен как есть.");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return CannotOpenError(APath, detail);
    default:
      return Error(TJournalErrorKind::Io,
                   "Ошибка журнала выдачи " + Quoted(APath) + " (" + detail + ").");
  }
}

// ---- Small statement helpers ----------------------------------------------------------------

void BindText(sqlite3_stmt* AStmt, int AIndex, const std::string& AText) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound. The explicit
  // length keeps embedded NUL bytes and needs no terminator.
  sqlite3_bind_text(AStmt, AIndex, AText.data(), static_cast<int>(AText.size()), SQLITE_TRANSIENT);
}

// A NULL column reads as an empty string. The byte count is taken after sqlite3_column_text, so it
// measures the text form just produced.
std::string ColumnText(sqlite3_stmt* AStmt, int AColumn) {
  const auto* text = sqlite3_column_text(AStmt, AColumn);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(AStmt, AColumn)))
              : std::string();
}

// ---- The file -------------------------------------------------------------------------------

// Makes the folder and the file before SQLite opens it (see journal_file.h) and words what
// stands in the way for the operator.
std::optional<TJournalError> PrepareFile(const std::string& APath) {
  // Each state of the file check becomes an error worded for the operator; only Ready lets the
  // open go on.
  const TJournalFileCheck check = PrepareJournalFile(APath);
  switch (check.State) {
    case TJournalFileState::Ready:
      return std::nullopt;
    case TJournalFileState::FolderFailed:
      return Error(TJournalErrorKind::CannotOpen, "Не удалось создать папку журнала выдачи " +
                                                      Quoted(check.Folder) + " (" + check.Detail +
                                                      ").");
    case TJournalFileState::CannotCheck:
      return CannotOpenError(APath, check.Detail);
    case TJournalFileState::DirNotWritable:
      return Error(TJournalErrorKind::ReadOnly,
                   "Нет права записи в папку журнала выдачи " + Quoted(check.Folder) + ".");
    case TJournalFileState::CannotCreate:
      return Error(TJournalErrorKind::CannotOpen, "Не удалось создать журнал выдачи " +
                                                      Quoted(APath) + " (" + check.Detail + ").");
    case TJournalFileState::NotRegular:
      return Error(TJournalErrorKind::CannotOpen,
                   "Журнал выдачи " + Quoted(APath) + " не является обычным файлом.");
    case TJournalFileState::ReadOnly:
      return ReadOnlyError(APath);
  }
  // Reached only for a state value outside the enumeration.
  return std::nullopt;
}

// ---- The back end ---------------------------------------------------------------------------

class TSqliteJournal final : public IJournal {
 public:
  // The station name is taken once, so every code this object hands out or marks carries the same
  // station.
  TSqliteJournal(TDb ADb, std::string APath)
      : FDb(std::move(ADb)), FPath(std::move(APath)), FStation(StationName()) {}

  std::string Location() const override { return FPath; }

  TJournalResult<std::int64_t> Append(const TJournalRecord& ARecord) override;
  TJournalResult<std::optional<TCodeOnOtherCard>> FindCodeOnOtherCard(
      const std::string& ACodeHex, const std::string& ACardUid) override;
  TJournalResult<std::vector<TJournalRecord>> Query(const TJournalFilter& AFilter) override;
  TJournalResult<TSeries> OpenSeries(const std::string& AName, std::uint64_t AFirstCode) override;
  using IJournal::AllocateCode;
  TJournalResult<std::uint64_t> AllocateCode(const std::string& ASeries,
                                             const TAllocationFor& AFor) override;
  TJournalResult<std::vector<TOpenAllocation>> OpenAllocations(
      const std::string& AStation) override;
  TJournalResult<std::string> RecordAttempt(const TJournalRecord& ARow) override;
  TJournalStatus WithdrawAttempt(const std::string& ARequest) override;
  TJournalResult<std::vector<TOpenAttempt>> OpenAttempts(const std::string& AStation) override;
  TJournalStatus MarkSpoiled(const std::string& ASeries, std::uint64_t ACode,
                             const std::string& AReason) override;
  TJournalResult<std::vector<std::uint64_t>> SpoiledCodes(const std::string& ASeries) override;

 private:
  using TStep = std::function<void(sqlite3_stmt* AStmt)>;

  // Every method's SQLite failure is reported against this file's path, with the connection's own
  // message.
  TJournalError Fail(int ARc) const { return SqliteError(FDb.get(), ARc, FPath); }
  // Prepares ASql, lets ABind bind its parameters and steps it to its end, handing every row
  // to AOnRow; the error of the first call that fails.
  std::optional<TJournalError> Run(const std::string& ASql, const TStep& ABind,
                                   const TStep& AOnRow = {}) const;
  std::optional<TJournalError> NextCodeOf(const std::string& ASeries, std::int64_t& ANext) const;

  // Serializes all use of FDb by this object. The lock is held across several statements, so that
  // sqlite3_changes and sqlite3_last_insert_rowid in Append describe that call's own insert.
  mutable std::mutex FMutex;
  TDb FDb;
  std::string FPath;
  std::string FStation;  // host name: who takes the codes this object hands out
};

// The statement is owned from the moment it is prepared, so it is finalized on every return. ABind
// is called unconditionally and must be non-empty. Rows are handed to AOnRow until the step stops
// returning SQLITE_ROW; only SQLITE_DONE counts as success. Rows passed before a failing step have
// already reached AOnRow.
std::optional<TJournalError> TSqliteJournal::Run(const std::string& ASql, const TStep& ABind,
                                                 const TStep& AOnRow) const {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(FDb.get(), ASql.c_str(), -1, &raw, nullptr);
  const TStmt stmt(raw);
  if (rc != SQLITE_OK)
    return Fail(rc);
  ABind(raw);
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
    if (AOnRow)
      AOnRow(raw);
  if (rc != SQLITE_DONE)
    return Fail(rc);
  return std::nullopt;
}

// Rolls back unless committed.
class TTransaction {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout. No other
  // connection can then write between reading a counter and raising it. The result is kept so that
  // a failed begin is never rolled back.
  explicit TTransaction(sqlite3* ADb) : FDb(ADb) {
    FRc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~TTransaction() {
    if (FRc == SQLITE_OK && !FDone)
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  int BeginRc() const { return FRc; }
  // FDone is set only when COMMIT succeeds. A failed commit still leads to ROLLBACK in the
  // destructor.
  int Commit() {
    const int rc = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    FDone = rc == SQLITE_OK;
    return rc;
  }

 private:
  sqlite3* FDb;
  int FRc = SQLITE_OK;
  bool FDone = false;
};

namespace {

// An absent value binds NULL. Integer columns hold their value as decimal text and are parsed
// here, so "42" binds the integer 42; all other columns bind as text.
void BindValue(sqlite3_stmt* AStmt, int AIndex, TColumnType AType, const TStoredValue& AValue) {
  if (!AValue)
    sqlite3_bind_null(AStmt, AIndex);
  else if (AType == TColumnType::Integer)
    sqlite3_bind_int64(AStmt, AIndex, std::stoll(*AValue));
  else
    BindText(AStmt, AIndex, *AValue);
}

// SQL NULL becomes an absent value, unlike empty text. Any other value is read in its text form,
// so an INTEGER 7 reads as "7".
TStoredValue ColumnValue(sqlite3_stmt* AStmt, int AColumn) {
  if (sqlite3_column_type(AStmt, AColumn) == SQLITE_NULL)
    return std::nullopt;
  return ColumnText(AStmt, AColumn);
}

// The row the statement stands on: id, time_ms, time_utc, time_local, then JournalColumns().
TJournalRecord ReadRecord(sqlite3_stmt* AStmt) {
  // The damage mark is worked out from the record after all of its columns have been loaded.
  TJournalRecord r;
  r.Id = sqlite3_column_int64(AStmt, 0);
  r.Time = FromEpochMs(sqlite3_column_int64(AStmt, 1));
  r.TimeUtc = ColumnText(AStmt, 2);
  r.TimeLocal = ColumnText(AStmt, 3);
  int index = 4;
  for (const TJournalColumn& column : JournalColumns())
    column.Load(r, ColumnValue(AStmt, index++));
  r.Damage = RowDamage(r);
  return r;
}

// "a = ? AND b <> ?" of AConditions, with the row's moment as time_ms.
std::string WhereClause(const std::vector<TJournalCondition>& AConditions) {
  std::string out;
  for (const TJournalCondition& c : AConditions) {
    // A condition on kTimeColumn is applied to time_ms, the indexed millisecond column. The
    // operator is copied into the SQL as given, while the value is always a parameter. For
    // example, {card_uid, "="} and {time, "<"} give " WHERE card_uid = ? AND time_ms < ?".
    const std::string column = c.Column == std::string_view(kTimeColumn) ? "time_ms" : c.Column;
    out += (out.empty() ? " WHERE " : " AND ") + column + " " + c.Op + " ?";
  }
  return out;
}

// Binds the parameters in the order WhereClause wrote them, from 1. A time value is parsed as
// integer milliseconds; every other value binds as text.
void BindConditions(sqlite3_stmt* AStmt, const std::vector<TJournalCondition>& AConditions) {
  int index = 1;
  for (const TJournalCondition& c : AConditions) {
    if (c.Column == std::string_view(kTimeColumn))
      sqlite3_bind_int64(AStmt, index++, std::stoll(c.Value));
    else
      BindText(AStmt, index++, c.Value);
  }
}

// "INSERT INTO ATable (ALeading, time_ms, time_utc, time_local, <columns>) VALUES (?, …)";
// ALeading: ACount columns.
std::string RowInsert(const std::string& ATable, const std::string& ALeading, int ACount) {
  // Three marks for the times, then one for each journal column and each leading column. With N
  // journal columns, RowInsert("write_attempt", "request, pid", 2) writes 3 + N + 2 marks.
  std::string marks = "?, ?, ?";
  for (std::size_t i = 0; i < JournalColumns().size() + static_cast<std::size_t>(ACount); ++i)
    marks += ", ?";
  return "INSERT INTO " + ATable + " (" + ALeading + ", time_ms, time_utc, time_local, " +
         JournalColumnList() + ") VALUES (" + marks + ")";
}

// Binds the row's time and columns from AFirst on, as RowInsert names them.
void BindRow(sqlite3_stmt* AStmt, int AFirst, const TJournalRecord& ARow) {
  // AFirst is the first index after the leading parameters: Append passes 2 (after request),
  // RecordAttempt passes 3 (after request and pid).
  sqlite3_bind_int64(AStmt, AFirst, EpochMs(ARow.Time));
  BindText(AStmt, AFirst + 1, ARow.TimeUtc);
  BindText(AStmt, AFirst + 2, ARow.TimeLocal);
  int index = AFirst + 3;
  for (const TJournalColumn& column : JournalColumns())
    BindValue(AStmt, index++, column.Type, column.Store(ARow));
}

// The columns come in the order ReadRecord reads them.
std::string SelectRecord() {
  return "SELECT id, time_ms, time_utc, time_local, " + JournalColumnList() + " FROM journal";
}

}  // namespace

TJournalResult<std::int64_t> TSqliteJournal::Append(const TJournalRecord& ARecord) {
  // The record is checked and brought to its stored form before the lock is taken; a rejected
  // record is never written.
  const auto stored = StoredRecord(ARecord);
  if (!stored)
    return stored.error();
  const TJournalRecord& r = stored.value();
  // A row of a request stored already (an attempt journaled twice) is returned, not stored
  // again.
  const std::string sql = RowInsert("journal", "request", 1) + " ON CONFLICT (request) DO NOTHING";
  // The lock is held until the id has been returned, so the change count and row id below belong
  // to this insert.
  std::lock_guard<std::mutex> lock(FMutex);
  // Outside a transaction the insert is its own transaction: when its step ends, the row is
  // in the write-ahead log and synced (synchronous=FULL).
  if (auto error = Run(sql, [&](sqlite3_stmt* s) {
        // A row without a request binds NULL. The unique index accepts any number of NULLs, so
        // such rows never conflict.
        BindValue(s, 1, TColumnType::Text,
                  r.Request.empty() ? TStoredValue() : TStoredValue(r.Request));
        BindRow(s, 2, r);
      }))
    return *error;
  // A changed row means the insert happened and its new id is returned. When the insert was
  // skipped, the id of the row already holding this request is looked up instead.
  if (sqlite3_changes(FDb.get()) != 0 || r.Request.empty())
    return sqlite3_last_insert_rowid(FDb.get());
  std::optional<std::int64_t> id;
  if (auto error = Run(
          "SELECT id FROM journal WHERE request = ?",
          [&](sqlite3_stmt* s) { BindText(s, 1, r.Request); },
          [&](sqlite3_stmt* s) { id = sqlite3_column_int64(s, 0); }))
    return *error;
  // A conflict was reported but no row carries the request; this is treated as a damaged file.
  if (!id)
    return Fail(SQLITE_CORRUPT);
  return *id;
}

TJournalResult<std::optional<TCodeOnOtherCard>> TSqliteJournal::FindCodeOnOtherCard(
    const std::string& ACodeHex, const std::string& ACardUid) {
  // The conditions come from DuplicateConditions and may be rejected. Only the newest match is
  // read: rows are ordered by time, then id, with LIMIT 1.
  const auto conditions = DuplicateConditions(ACodeHex, ACardUid);
  if (!conditions)
    return conditions.error();
  const std::string sql =
      SelectRecord() + WhereClause(conditions.value()) + " ORDER BY time_ms DESC, id DESC LIMIT 1";
  std::lock_guard<std::mutex> lock(FMutex);
  std::optional<TCodeOnOtherCard> found;
  if (auto error = Run(
          sql, [&](sqlite3_stmt* s) { BindConditions(s, conditions.value()); },
          [&](sqlite3_stmt* s) {
            const TJournalRecord r = ReadRecord(s);
            found = TCodeOnOtherCard{
                .CardUid = r.CardUid, .TimeUtc = r.TimeUtc, .TimeLocal = r.TimeLocal, .Id = r.Id};
          }))
    return *error;
  return found;
}

TJournalResult<std::vector<TJournalRecord>> TSqliteJournal::Query(const TJournalFilter& AFilter) {
  const auto conditions = ListingConditions(AFilter);
  if (!conditions)
    return conditions.error();
  std::string sql =
      SelectRecord() + WhereClause(conditions.value()) + " ORDER BY time_ms DESC, id DESC";
  // A limit of 0 lists every matching row.
  if (AFilter.Limit)
    sql += " LIMIT " + std::to_string(AFilter.Limit);

  std::lock_guard<std::mutex> lock(FMutex);
  std::vector<TJournalRecord> rows;
  if (auto error = Run(
          sql, [&](sqlite3_stmt* s) { BindConditions(s, conditions.value()); },
          [&](sqlite3_stmt* s) { rows.push_back(ReadRecord(s)); }))
    return *error;
  return rows;
}

// Takes no lock; each caller already holds FMutex. A series that was never opened gives
// SeriesNotFoundError rather than a zero counter.
std::optional<TJournalError> TSqliteJournal::NextCodeOf(const std::string& ASeries,
                                                        std::int64_t& ANext) const {
  std::optional<std::int64_t> next;
  if (auto error = Run(
          "SELECT next_code FROM series WHERE name = ?",
          [&](sqlite3_stmt* s) { BindText(s, 1, ASeries); },
          [&](sqlite3_stmt* s) { next = sqlite3_column_int64(s, 0); }))
    return error;
  if (!next)
    return SeriesNotFoundError(ASeries);
  ANext = *next;
  return std::nullopt;
}

TJournalResult<TSeries> TSqliteJournal::OpenSeries(const std::string& AName,
                                                   std::uint64_t AFirstCode) {
  // INSERT OR IGNORE leaves an existing series' counter alone, so AFirstCode only counts the first
  // time a series is opened. For example, with series A at 120, OpenSeries("A", 1) still returns
  // NextCode 120.
  if (auto problem = SeriesProblem(AName, AFirstCode))
    return *problem;
  std::lock_guard<std::mutex> lock(FMutex);
  if (auto error =
          Run("INSERT OR IGNORE INTO series (name, next_code) VALUES (?, ?)", [&](sqlite3_stmt* s) {
            BindText(s, 1, AName);
            sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(AFirstCode));
          }))
    return *error;
  std::int64_t next = 0;
  if (auto error = NextCodeOf(AName, next))
    return *error;
  return TSeries{.Name = AName, .NextCode = static_cast<std::uint64_t>(next)};
}

TJournalResult<std::uint64_t> TSqliteJournal::AllocateCode(const std::string& ASeries,
                                                           const TAllocationFor& AFor) {
  // The card UID is checked before the lock and the transaction are taken.
  const auto uid = StoredCardUid(AFor.CardUid);
  if (!uid)
    return uid.error();
  std::lock_guard<std::mutex> lock(FMutex);
  // Every early return below rolls the transaction back through its destructor. The counter
  // increment and the allocation row are therefore stored together or not at all.
  TTransaction tx(FDb.get());
  if (tx.BeginRc() != SQLITE_OK)
    return Fail(tx.BeginRc());
  std::int64_t next = 0;
  if (auto error = NextCodeOf(ASeries, next))
    return *error;
  // Once the counter reaches kMaxSeriesCode, no code is handed out and the counter is left where
  // it is.
  if (static_cast<std::uint64_t>(next) >= kMaxSeriesCode)
    return SeriesSpentError(ASeries);
  // The code handed out is the value read before the increment: next_code 120 returns 120 and
  // stores 121.
  if (auto error = Run("UPDATE series SET next_code = next_code + 1 WHERE name = ?",
                       [&](sqlite3_stmt* s) { BindText(s, 1, ASeries); }))
    return *error;
  // The code is on record before anyone writes it, in the same transaction as the counter.
  if (auto error =
          Run("INSERT INTO code_allocation (series, code, station, pid, card_uid, allocated_ms)"
              " VALUES (?, ?, ?, ?, ?, ?)",
              [&](sqlite3_stmt* s) {
                BindText(s, 1, ASeries);
                sqlite3_bind_int64(s, 2, next);
                BindText(s, 3, FStation);
                // The allocation records this process's id along with the station.
                sqlite3_bind_int64(s, 4, ::getpid());
                BindText(s, 5, uid.value());
                sqlite3_bind_int64(s, 6, EpochMs(std::chrono::system_clock::now()));
              }))
    return *error;
  // If the commit fails, the destructor rolls back, so neither the counter nor the allocation row
  // is kept.
  if (const int rc = tx.Commit(); rc != SQLITE_OK)
    return Fail(rc);
  return static_cast<std::uint64_t>(next);
}

TJournalResult<std::vector<TOpenAllocation>> TSqliteJournal::OpenAllocations(
    const std::string& AStation) {
  std::lock_guard<std::mutex> lock(FMutex);
  std::vector<TOpenAllocation> open;
  // Lists the station's allocations that are not spoiled and have no card-code-write journal row
  // for the same series and code, oldest first. The CAST is needed because code_dec is text: code
  // 120 matches code_dec "120". Rows carried over from spoiled_codes have an empty station and a
  // spoiled time, so they never appear here. A NULL pid reads as 0.
  if (auto error = Run(
          "SELECT a.series, a.code, a.station, a.pid, a.card_uid, a.allocated_ms"
          " FROM code_allocation a WHERE a.station = ? AND a.spoiled_utc IS NULL"
          " AND NOT EXISTS (SELECT 1 FROM journal j WHERE j.operation = ? AND j.series = a.series"
          " AND j.code_dec = CAST(a.code AS TEXT))"
          " ORDER BY a.allocated_ms, a.series, a.code",
          [&](sqlite3_stmt* s) {
            BindText(s, 1, AStation);
            BindText(s, 2, std::string(StoredName(TJournalOperation::CardCodeWrite)));
          },
          [&](sqlite3_stmt* s) {
            open.push_back({.Series = ColumnText(s, 0),
                            .Code = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1)),
                            .Station = ColumnText(s, 2),
                            .Pid = sqlite3_column_int64(s, 3),
                            .CardUid = ColumnText(s, 4),
                            .Time = FromEpochMs(sqlite3_column_int64(s, 5))});
          }))
    return *error;
  return open;
}

TJournalResult<std::string> TSqliteJournal::RecordAttempt(const TJournalRecord& ARow) {
  const auto stored = StoredRecord(ARow);
  if (!stored)
    return stored.error();
  // The request id is made before the lock. The caller puts it into the journal row's Request, and
  // Append with that request finishes the attempt.
  const std::string request = NewRequestId();
  std::lock_guard<std::mutex> lock(FMutex);
  // Two leading columns, request and pid, so the row's time and columns are bound from index 3.
  if (auto error = Run(RowInsert("write_attempt", "request, pid", 2), [&](sqlite3_stmt* s) {
        BindText(s, 1, request);
        sqlite3_bind_int64(s, 2, ::getpid());
        BindRow(s, 3, stored.value());
      }))
    return *error;
  return request;
}

TJournalStatus TSqliteJournal::WithdrawAttempt(const std::string& ARequest) {
  std::lock_guard<std::mutex> lock(FMutex);
  // An unknown request changes no row and is still reported as success.
  if (auto error = Run("UPDATE write_attempt SET withdrawn = 1 WHERE request = ?",
                       [&](sqlite3_stmt* s) { BindText(s, 1, ARequest); }))
    return *error;
  return TJournalOk{};
}

TJournalResult<std::vector<TOpenAttempt>> TSqliteJournal::OpenAttempts(
    const std::string& AStation) {
  // Selects 0 in place of the id so that ReadRecord can read the attempt in the journal's column
  // shape. An attempt drops out once it is withdrawn or once a journal row carries its request.
  const std::string sql = "SELECT 0, time_ms, time_utc, time_local, " + JournalColumnList() +
                          ", request, pid FROM write_attempt a"
                          " WHERE station = ? AND withdrawn = 0"
                          " AND NOT EXISTS (SELECT 1 FROM journal j WHERE j.request = a.request)"
                          " ORDER BY time_ms, request";
  // Columns 0 to 3 are the id and the three times, followed by the N journal columns. Request sits
  // at 4 + N and pid at 5 + N.
  const int tail = 4 + static_cast<int>(JournalColumns().size());
  std::lock_guard<std::mutex> lock(FMutex);
  std::vector<TOpenAttempt> open;
  if (auto error = Run(
          sql, [&](sqlite3_stmt* s) { BindText(s, 1, AStation); },
          [&](sqlite3_stmt* s) {
            TOpenAttempt attempt{.Row = ReadRecord(s), .Pid = sqlite3_column_int64(s, tail + 1)};
            // Request is not among the journal columns, so ReadRecord leaves it empty; it is set
            // here from its own column.
            attempt.Row.Request = ColumnText(s, tail);
            open.push_back(std::move(attempt));
          }))
    return *error;
  return open;
}

TJournalStatus TSqliteJournal::MarkSpoiled(const std::string& ASeries, std::uint64_t ACode,
                                           const std::string& AReason) {
  // The reason is checked before the lock is taken.
  if (auto problem = SpoilReasonProblem(AReason))
    return *problem;
  std::lock_guard<std::mutex> lock(FMutex);
  std::int64_t next = 0;
  if (auto error = NextCodeOf(ASeries, next))
    return *error;
  // Only codes the counter has already passed can be marked. With next_code 121, code 120 is
  // accepted and 121 is refused.
  if (ACode >= static_cast<std::uint64_t>(next))
    return NotHandedOutError(ASeries, ACode);
  // A code below the series' start was never handed out here; it is recorded all the same.
  // Marking twice keeps the first time and reason.
  const auto now = std::chrono::system_clock::now();
  // The numbered parameters ?6 and ?7 are reused in the update. On conflict, an existing
  // allocation keeps its station, pid, card UID and time, and coalesce keeps the first spoiled
  // time and reason. A new row gets an empty card UID.
  if (auto error = Run(
          "INSERT INTO code_allocation (series, code, station, pid, allocated_ms, spoiled_utc,"
          " spoiled_reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
          " ON CONFLICT (series, code) DO UPDATE SET"
          " spoiled_utc = coalesce(spoiled_utc, ?6), spoiled_reason = coalesce(spoiled_reason, ?7)",
          [&](sqlite3_stmt* s) {
            BindText(s, 1, ASeries);
            sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(ACode));
            BindText(s, 3, FStation);
            sqlite3_bind_int64(s, 4, ::getpid());
            sqlite3_bind_int64(s, 5, EpochMs(now));
            BindText(s, 6, IsoUtc(now));
            BindText(s, 7, AReason);
          }))
    return *error;
  return TJournalOk{};
}

TJournalResult<std::vector<std::uint64_t>> TSqliteJournal::SpoiledCodes(
    const std::string& ASeries) {
  std::lock_guard<std::mutex> lock(FMutex);
  std::vector<std::uint64_t> codes;
  // Every code of the series that carries a spoiled mark, whether or not it was handed out here,
  // in ascending order.
  if (auto error = Run(
          "SELECT code FROM code_allocation WHERE series = ? AND spoiled_utc IS NOT NULL"
          " ORDER BY code",
          [&](sqlite3_stmt* s) { BindText(s, 1, ASeries); },
          [&](sqlite3_stmt* s) {
            codes.push_back(static_cast<std::uint64_t>(sqlite3_column_int64(s, 0)));
          }))
    return *error;
  return codes;
}

// ---- Opening --------------------------------------------------------------------------------

// Runs a query that must give a row and reads its first column with ARead. No row at all
// counts as SQLITE_CORRUPT.
template <typename T, typename TRead>
int ReadFirst(sqlite3* ADb, const char* ASql, T& AValue, TRead ARead) {
  // The statement is owned at once, so it is finalized on every path. Only the first row is read.
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(ADb, ASql, -1, &raw, nullptr);
  const TStmt stmt(raw);
  if (rc != SQLITE_OK)
    return rc;
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW)
    return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  AValue = ARead(raw, 0);
  return SQLITE_OK;
}

int ReadInt(sqlite3* ADb, const char* ASql, std::int64_t& AValue) {
  // sqlite3_column_int64 itself serves as the reader.
  return ReadFirst(ADb, ASql, AValue, sqlite3_column_int64);
}

int ReadText(sqlite3* ADb, const char* ASql, std::string& AValue) {
  return ReadFirst(ADb, ASql, AValue, ColumnText);
}

// Brings the schema from AVersion to the current one, one step per transaction.
std::optional<TJournalError> Migrate(sqlite3* ADb, int AVersion, const std::string& APath) {
  // Each step runs together with its user_version bump in one transaction, so a failure leaves the
  // file at the last completed step. sqlite3_exec runs every statement of the text. From version
  // 1, steps 1 and 2 run and leave user_version at 2 and then at 3.
  for (int v = AVersion; v < kSchemaVersion; ++v) {
    TTransaction tx(ADb);
    if (tx.BeginRc() != SQLITE_OK)
      return SqliteError(ADb, tx.BeginRc(), APath);
    const std::string sql =
        std::string(kMigrations[v]) + ";PRAGMA user_version = " + std::to_string(v + 1) + ";";
    int rc = sqlite3_exec(ADb, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      rc = tx.Commit();
    if (rc != SQLITE_OK)
      return SqliteError(ADb, rc, APath);
  }
  return std::nullopt;
}

// Checks what the file holds before anything is written to it.
std::optional<TJournalError> CheckVersion(sqlite3* ADb, const std::string& APath,
                                          std::int64_t& AVersion) {
  // A new file reads user_version 0.
  int rc = ReadInt(ADb, "PRAGMA user_version", AVersion);
  if (rc != SQLITE_OK)
    return SqliteError(ADb, rc, APath);
  // A newer schema is refused before anything is written, so older tools never touch it.
  if (AVersion > kSchemaVersion)
    return Error(TJournalErrorKind::NewerSchema,
                 "Журнал выдачи " + Quoted(APath) + " создан более новой версией программы " +
                     "(версия схемы " + std::to_string(AVersion) + ", эта программа знает до " +
                     std::to_string(kSchemaVersion) +
                     "). Файл оставлен как есть; обновите программу.");
  std::int64_t tables = 0;
  // Counts every table and index in the file. At version 0, any entry means a database of some
  // other program, which is refused and left untouched; an empty file passes and is migrated from
  // step 0.
  rc = ReadInt(ADb, "SELECT count(*) FROM sqlite_master", tables);
  if (rc != SQLITE_OK)
    return SqliteError(ADb, rc, APath);
  if (AVersion <= 0 && tables > 0)
    return Error(TJournalErrorKind::Corrupt,
                 "Файл " + Quoted(APath) +
                     " не является журналом выдачи (это другая база данных). Файл оставлен как "
                     "есть.");
  return std::nullopt;
}

}  // namespace

std::string JournalFilePath(const std::string& AProgramDir, const std::string& AUserDataHome) {
  // The journal's file name, placed through ProgramFilePath in the user data folder.
  return ProgramFilePath(AProgramDir, kJournalFileName, TUserFolder::Data, AUserDataHome);
}

int SqliteJournalSchemaVersion() {
  return kSchemaVersion;
}

TJournalResult<std::unique_ptr<IJournal>> OpenSqliteJournal(const std::string& APath) {
  // The open flags lack SQLITE_OPEN_CREATE, so a missing file must already have been made here.
  if (auto error = PrepareFile(APath))
    return *error;
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(APath.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // sqlite3_open_v2 usually returns a handle even when it fails. Wrapping it closes that handle
  // and lets SqliteError read its message.
  TDb db(raw);
  if (rc != SQLITE_OK)
    return SqliteError(db.get(), rc, APath);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // A file that SQLite could only open for reading is reported as ReadOnly before anything else.
  if (sqlite3_db_readonly(raw, "main") == 1)
    return SqliteError(raw, SQLITE_READONLY, APath);

  std::int64_t version = 0;
  // The version check runs before the WAL switch, which already writes to the file.
  if (auto error = CheckVersion(raw, APath, version))
    return *error;
  std::string check;
  rc = sqlite3_exec(raw, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(raw, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = ReadText(raw, "PRAGMA quick_check", check);
  // quick_check returns the single row "ok" for a healthy file; anything else is reported as
  // Corrupt.
  if (rc == SQLITE_OK && check != "ok")
    rc = SQLITE_CORRUPT;
  if (rc != SQLITE_OK)
    return SqliteError(raw, rc, APath);
  if (auto error = Migrate(raw, static_cast<int>(version), APath))
    return *error;
  NarrowJournalFileModes(APath);
  // The connection's ownership moves into the journal object, which closes it when destroyed.
  return std::unique_ptr<IJournal>(std::make_unique<TSqliteJournal>(std::move(db), APath));
}

}  // namespace kiren
