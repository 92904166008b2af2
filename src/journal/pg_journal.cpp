/*
 * Keeps the journal in a shared PostgreSQL register. TPgJournal holds one connection behind a
 * mutex, and every public call goes through Run. Run makes the connection ready by connecting,
 * pinning the search path, creating or migrating the schema and checking the login's rights, then
 * retries a step once on a fresh connection if the old one broke. Writes call the register's
 * server functions with request ids made before the retry loop, while reads are schema-qualified
 * SELECTs with numbered parameters. Migration runs under an advisory lock in one transaction as
 * the database owner's role, and OpenPgJournal vets the connection string before any connection is
 * tried.
 */
#include "journal/pg_journal.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>

#include "journal/journal_columns.h"
#include "journal/journal_settings.h"
#include "journal/pg_handle.h"
#include "journal/pg_schema.h"

namespace kiren {

namespace {

// Key of the advisory lock that makes stations starting together migrate one after another.
constexpr std::int64_t kSchemaLockKey = 0x6b6972656e4a6eLL;

TJournalError Error(TJournalErrorKind AKind, std::string AMessage) {
  return {AKind, std::move(AMessage)};
}

// The server, database and role the connection string names, for messages.
std::string DescribeConnection(const std::string& AConnection) {
  // The parse message is freed unread, and a string that does not parse is described as plain
  // "PostgreSQL". Only non-empty host, hostaddr, port, dbname and user are listed, in that order,
  // so host=db1 dbname=kiren password=x gives "PostgreSQL host=db1 dbname=kiren".
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(AConnection.c_str(), &error);
  PQfreemem(error);
  std::string out = "PostgreSQL";
  if (!options)
    return out;
  for (const char* key : {"host", "hostaddr", "port", "dbname", "user"})
    for (const PQconninfoOption* o = options; o->keyword; ++o)
      if (o->val && *o->val && std::string_view(o->keyword) == key)
        out += std::string(" ") + key + "=" + o->val;
  PQconninfoFree(options);
  return out;
}

std::string Num(std::int64_t AValue) {
  return std::to_string(AValue);
}

// Time comes back as whole milliseconds since the epoch, rounded, so RecordFromRow can rebuild the
// time point exactly. The columns after local time follow JournalColumnList().
std::string SelectRecord() {
  return "SELECT id, round(extract(epoch FROM time_utc) * 1000)::bigint, time_local, " +
         JournalColumnList() + " FROM public.kiren_journal";
}

// A row of SelectRecord(): id, time in milliseconds, local time, then JournalColumns().
TJournalRecord RecordFromRow(const TPgResult& AResult, int ARow) {
  // TimeUtc text is rebuilt from the milliseconds rather than read from the server, and Damage is
  // recomputed from the loaded fields.
  TJournalRecord r;
  r.Id = AResult.Int(ARow, 0);
  r.Time = FromEpochMs(AResult.Int(ARow, 1));
  r.TimeUtc = IsoUtc(r.Time);
  r.TimeLocal = AResult.Text(ARow, 2);
  // The index starts at 3 because columns 0 to 2 are id, milliseconds and local time. A NULL cell
  // reaches Load as an empty optional.
  int index = 3;
  for (const TJournalColumn& column : JournalColumns())
    column.Load(r, AResult.OptText(ARow, index++));
  r.Damage = RowDamage(r);
  return r;
}

// "SELECT AFunction(<leading>, <time in ms>, <local time>, <columns>)" of ARow: AParams holds
// the leading arguments (with their casts in ALeadingCasts) and gets the row's.
std::string RowCall(const std::string& AFunction, const std::vector<const char*>& ALeadingCasts,
                    const TJournalRecord& ARow, TPgParams& AParams) {
  // Each add appends a value and names it by its 1-based position. With one leading text argument,
  // the row's time becomes $2::bigint and its local time $3::text.
  std::string args;
  const auto add = [&](const TPgParam& AValue, const char* ACast) {
    AParams.push_back(AValue);
    args += (args.empty() ? "$" : ", $") + std::to_string(AParams.size()) + ACast;
  };
  // AParams is emptied and refilled, so the leading values are numbered from $1 in the order of
  // ALeadingCasts. ALeadingCasts must have an entry for each of them, or at throws.
  const TPgParams leading = std::move(AParams);
  AParams.clear();
  for (std::size_t i = 0; i < leading.size(); ++i)
    add(leading[i], ALeadingCasts.at(i));
  add(std::to_string(EpochMs(ARow.Time)), "::bigint");
  add(ARow.TimeLocal, "::text");
  for (const TJournalColumn& column : JournalColumns())
    add(column.Store(ARow), column.Type == TColumnType::Integer ? "::bigint" : "::text");
  return "SELECT " + AFunction + "(" + args + ")";
}

// " WHERE a = $1 AND …" of AConditions, numbered from $AFirst; their values go to AParams.
std::string WhereClause(const std::vector<TJournalCondition>& AConditions, TPgParams& AParams) {
  // Placeholders continue from AParams' current size, so clauses appended after other parameters
  // stay numbered correctly.
  std::string out;
  for (const TJournalCondition& c : AConditions) {
    AParams.push_back(c.Value);
    const std::string mark = "$" + std::to_string(AParams.size());
    // The time column is compared in milliseconds: time >= $1 with value 1000 becomes time_utc >=
    // 'epoch'::timestamptz + $1::bigint * interval '1 millisecond', one second past the epoch.
    // Column and operator are spliced in as text, and only values are parameters.
    const std::string term = c.Column == std::string_view(kTimeColumn)
                                 ? "time_utc " + std::string(c.Op) + " 'epoch'::timestamptz + " +
                                       mark + "::bigint * interval '1 millisecond'"
                                 : std::string(c.Column) + " " + c.Op + " " + mark;
    out += (out.empty() ? " WHERE " : " AND ") + term;
  }
  return out;
}

// Names in statements are schema-qualified; the session's search path holds only the system
// catalog besides, so that no object a login may create elsewhere stands in for one of them.
TJournalStatus PinSearchPath(PGconn* AConn) {
  // With is_local false the setting lasts for the whole session, not just one transaction. pg_temp
  // is listed last, so temporary objects are looked up after the catalog.
  TPgResult r = PgExec(AConn,
                       "SELECT pg_catalog.set_config('search_path', 'pg_catalog, pg_temp',"
                       " false)");
  if (!r.Ok())
    return Error(TJournalErrorKind::Io, r.ErrorText());
  return TJournalOk{};
}

// What a login that may not act as a station lacks.
std::string NoStationRightsText() {
  return std::string(
             "этой учётной записи не даны права рабочего места. Она должна входить в "
             "роль ") +
         kPgStationRole +
         ", права которой даёт администратор: вход, входящий в роль владельца базы, запускает "
         "программу один раз после того, как роль создана.";
}

// The newest schema version recorded in the register; nothing when it has none yet.
TJournalResult<std::optional<TPgSchemaVersion>> ReadStoredVersion(PGconn* AConn) {
  using TVersion = std::optional<TPgSchemaVersion>;
  // to_regclass gives NULL instead of failing when the table is missing, so a fresh database
  // yields no version rather than an error.
  TPgResult table = PgExec(AConn, "SELECT to_regclass('public.kiren_schema_version') IS NOT NULL");
  if (!table.Ok())
    return Error(TJournalErrorKind::Io, table.ErrorText());
  if (table.Text(0, 0) != "t")
    return TVersion{};
  TPgResult r = PgExec(AConn,
                       "SELECT major, minor FROM public.kiren_schema_version"
                       " ORDER BY major DESC, minor DESC LIMIT 1");
  // SQLSTATE 42501 is insufficient_privilege: the table exists, but this login may not read it.
  if (r.SqlState() == "42501")
    return Error(TJournalErrorKind::Io, NoStationRightsText());
  if (!r.Ok())
    return Error(TJournalErrorKind::Io, r.ErrorText());
  if (r.Rows() == 0)
    return TVersion{};
  // Version columns are read as int64 and narrowed to int.
  return TVersion{TPgSchemaVersion{static_cast<int>(r.Int(0, 0)), static_cast<int>(r.Int(0, 1))}};
}

class TPgJournal final : public IJournal {
 public:
  // FLocation is fixed from the string once, and all messages reuse it. An empty migration list
  // means the built-in one, whose last entry later code reads as this program's version.
  explicit TPgJournal(TPgJournalOptions AOptions)
      : FOptions(std::move(AOptions)),
        FLocation(DescribeConnection(FOptions.Connection)),
        FStation(StationName()) {
    if (FOptions.Migrations.empty())
      FOptions.Migrations = PgJournalMigrations();
  }

  // Connected, with a schema this program can use.
  TJournalStatus Ready() {
    std::lock_guard lock(FMutex);
    return ReadyLocked();
  }

  std::string Location() const override { return FLocation; }

  // The rewritable warning appears only after CheckWriteRights has run on some connection. The
  // unverified notice appears on every call while it is set.
  std::vector<std::string> Warnings() const override {
    std::lock_guard lock(FMutex);
    std::vector<std::string> out;
    if (!FOptions.UnverifiedNotice.empty())
      out.push_back(FOptions.UnverifiedNotice);
    if (FRewritable)
      out.push_back("Журнал " + FLocation +
                    ": с этого рабочего места журнал можно переписать, у его учётной записи есть "
                    "права на изменение таблиц журнала. Рабочим местам дают только роль " +
                    kPgStationRole + ".");
    return out;
  }

  // This only says whether a connection is held. A connection that broke since the last call still
  // counts until the next call finds out.
  bool Reachable() const override {
    std::lock_guard lock(FMutex);
    return FConn != nullptr;
  }

  TJournalResult<std::int64_t> Append(const TJournalRecord& ARecord) override {
    // The record is checked and converted before any connection is tried, so bad input fails
    // without touching the server.
    const auto stored = StoredRecord(ARecord);
    if (!stored)
      return stored.error();
    const TJournalRecord& r = stored.value();
    // A record without a request id gets a fresh one here, before Run, so the retry after a broken
    // connection sends the same id.
    TPgParams params = {r.Request.empty() ? NewRequestId() : r.Request};
    // Repeated after a lost connection (or a recovered attempt appended twice), the same
    // request returns the row already stored.
    const std::string sql = RowCall("public.kiren_append", {"::text"}, r, params);
    return Run<std::int64_t>("записать строку", [&](PGconn* AConn, bool) {
      // The function's single value is the stored row's id.
      return Expect<std::int64_t>(PgExec(AConn, sql, params),
                                  [](const TPgResult& R) { return R.Int(0, 0); });
    });
  }

  TJournalResult<std::optional<TCodeOnOtherCard>> FindCodeOnOtherCard(
      const std::string& ACodeHex, const std::string& ACardUid) override {
    const auto conditions = DuplicateConditions(ACodeHex, ACardUid);
    if (!conditions)
      return conditions.error();
    TPgParams params;
    // Newest first, with id as the tiebreak, so of several rows at the same instant the one with
    // the highest id is reported.
    const std::string sql = SelectRecord() + WhereClause(conditions.value(), params) +
                            " ORDER BY time_utc DESC, id DESC LIMIT 1";
    using TFound = std::optional<TCodeOnOtherCard>;
    return Run<TFound>("найти код", [&](PGconn* AConn, bool) {
      return Expect<TFound>(PgExec(AConn, sql, params), [](const TPgResult& R) -> TFound {
        if (R.Rows() == 0)
          return std::nullopt;
        const TJournalRecord r = RecordFromRow(R, 0);
        return TCodeOnOtherCard{
            .CardUid = r.CardUid, .TimeUtc = r.TimeUtc, .TimeLocal = r.TimeLocal, .Id = r.Id};
      });
    });
  }

  TJournalResult<std::vector<TJournalRecord>> Query(const TJournalFilter& AFilter) override {
    const auto conditions = ListingConditions(AFilter);
    if (!conditions)
      return conditions.error();
    TPgParams params;
    std::string sql = SelectRecord() + WhereClause(conditions.value(), params) +
                      " ORDER BY time_utc DESC, id DESC";
    // A Limit of zero or less adds no LIMIT, and every matching row is returned.
    if (AFilter.Limit > 0)
      sql += " LIMIT " + std::to_string(AFilter.Limit);
    using TRows = std::vector<TJournalRecord>;
    return Run<TRows>("прочитать журнал", [&](PGconn* AConn, bool) {
      return Expect<TRows>(PgExec(AConn, sql, params), [](const TPgResult& R) {
        TRows rows;
        rows.reserve(static_cast<std::size_t>(R.Rows()));
        for (int i = 0; i < R.Rows(); ++i)
          rows.push_back(RecordFromRow(R, i));
        return rows;
      });
    });
  }

  TJournalResult<TSeries> OpenSeries(const std::string& AName, std::uint64_t AFirstCode) override {
    // Name and first code are checked locally first. A problem is returned without connecting.
    if (auto problem = SeriesProblem(AName, AFirstCode))
      return *problem;
    return Run<TSeries>("открыть серию", [&](PGconn* AConn, bool) {
      return Expect<TSeries>(
          PgExec(AConn, "SELECT public.kiren_open_series($1::text, $2::bigint, $3::text)",
                 {AName, Num(static_cast<std::int64_t>(AFirstCode)), FStation}),
          [&](const TPgResult& R) {
            // Name is echoed from the argument, and only NextCode comes from the server.
            return TSeries{.Name = AName, .NextCode = static_cast<std::uint64_t>(R.Int(0, 0))};
          });
    });
  }

  using IJournal::AllocateCode;
  TJournalResult<std::uint64_t> AllocateCode(const std::string& ASeries,
                                             const TAllocationFor& AFor) override {
    // The card uid goes through StoredCardUid before any network work, and its failure is returned
    // as is.
    const auto uid = StoredCardUid(AFor.CardUid);
    if (!uid)
      return uid.error();
    // The same request repeated after a lost connection returns the code the first call got.
    const std::string request = NewRequestId();
    auto result = Run<std::uint64_t>(
        "выделить код", [&](PGconn* AConn, bool) -> TJournalResult<std::uint64_t> {
          TPgResult r = PgExec(AConn,
                               "SELECT public.kiren_allocate_code($1::text, $2::text, $3::text,"
                               " $4::integer, $5::text)",
                               {ASeries, request, FStation, Num(::getpid()), uid.value()});
          if (!r.Ok())
            return StatementError(r);
          // A NULL value means no code was handed out. A second query tells a missing series apart
          // from one with no codes left.
          if (!r.IsNull(0, 0))
            return static_cast<std::uint64_t>(r.Int(0, 0));
          TPgResult known =
              PgExec(AConn, "SELECT 1 FROM public.kiren_series WHERE name = $1", {ASeries});
          if (known.Ok() && known.Rows() == 0)
            return SeriesNotFoundError(ASeries);
          return SeriesSpentError(ASeries);
        });
    // An Unavailable error is prefixed to say that no card code was allocated and the card was not
    // written.
    if (!result && result.error().Kind == TJournalErrorKind::Unavailable)
      return Error(TJournalErrorKind::Unavailable,
                   "Код карты не выделен, карта не записана. " + result.error().Message);
    return result;
  }

  TJournalStatus MarkSpoiled(const std::string& ASeries, std::uint64_t ACode,
                             const std::string& AReason) override {
    // An unusable reason is refused before connecting.
    if (auto problem = SpoilReasonProblem(AReason))
      return *problem;
    // The request id is made outside Run, so a retried call sends the same one.
    const std::string request = NewRequestId();
    return Run<TJournalOk>("отметить испорченный код", [&](PGconn* AConn, bool) -> TJournalStatus {
      TPgResult r = PgExec(AConn,
                           "SELECT public.kiren_mark_spoiled($1::text, $2::bigint, $3::text,"
                           " $4::text, $5::text, $6::integer)",
                           {ASeries, Num(static_cast<std::int64_t>(ACode)), AReason, request,
                            FStation, Num(::getpid())});
      if (!r.Ok())
        return StatementError(r);
      // The function's text result names the outcome: no_series and not_handed_out map to their
      // errors, and any other text counts as success.
      const std::string outcome = r.Text(0, 0);
      if (outcome == "no_series")
        return SeriesNotFoundError(ASeries);
      if (outcome == "not_handed_out")
        return NotHandedOutError(ASeries, ACode);
      return TJournalOk{};
    });
  }

  TJournalResult<std::vector<TOpenAllocation>> OpenAllocations(
      const std::string& AStation) override {
    using TOpen = std::vector<TOpenAllocation>;
    return Run<TOpen>("прочитать выделенные коды", [&](PGconn* AConn, bool) {
      // Lists codes allocated to AStation that were neither spoiled nor followed by a
      // CardCodeWrite journal row for the same series and code, oldest first. Rows registered by
      // another login are left out, while an empty registered_by matches any login. The code is
      // compared as text against code_dec.
      return Expect<TOpen>(
          PgExec(
              AConn,
              "SELECT a.series, a.code, a.station, coalesce(a.pid, 0), a.card_uid,"
              " round(extract(epoch FROM a.allocated_at) * 1000)::bigint"
              " FROM public.kiren_code_allocation a WHERE a.station = $1 AND a.spoiled_at IS NULL"
              " AND a.registered_by IN (session_user, '')"
              " AND NOT EXISTS (SELECT 1 FROM public.kiren_journal j WHERE j.operation = $2"
              " AND j.series = a.series AND j.code_dec = a.code::text)"
              " ORDER BY a.allocated_at, a.series, a.code",
              {AStation, std::string(StoredName(TJournalOperation::CardCodeWrite))}),
          [](const TPgResult& R) {
            TOpen open;
            for (int i = 0; i < R.Rows(); ++i)
              open.push_back({.Series = R.Text(i, 0),
                              .Code = static_cast<std::uint64_t>(R.Int(i, 1)),
                              .Station = R.Text(i, 2),
                              .Pid = R.Int(i, 3),
                              .CardUid = R.Text(i, 4),
                              .Time = FromEpochMs(R.Int(i, 5))});
            return open;
          });
    });
  }

  TJournalResult<std::string> RecordAttempt(const TJournalRecord& ARow) override {
    // The returned request id is what WithdrawAttempt later takes. The process id is stored beside
    // the attempt.
    const auto stored = StoredRecord(ARow);
    if (!stored)
      return stored.error();
    const std::string request = NewRequestId();
    TPgParams params = {request, Num(::getpid())};
    const std::string sql =
        RowCall("public.kiren_record_attempt", {"::text", "::integer"}, stored.value(), params);
    return Run<std::string>("записать начатую операцию",
                            [&](PGconn* AConn, bool) -> TJournalResult<std::string> {
                              TPgResult r = PgExec(AConn, sql, params);
                              if (!r.Ok())
                                return StatementError(r);
                              return request;
                            });
  }

  TJournalStatus WithdrawAttempt(const std::string& ARequest) override {
    // Withdrawal is keyed only by the request id that RecordAttempt returned.
    return Run<TJournalOk>("отменить начатую операцию", [&](PGconn* AConn, bool) -> TJournalStatus {
      TPgResult r = PgExec(AConn, "SELECT public.kiren_withdraw_attempt($1::text)", {ARequest});
      if (!r.Ok())
        return StatementError(r);
      return TJournalOk{};
    });
  }

  TJournalResult<std::vector<TOpenAttempt>> OpenAttempts(const std::string& AStation) override {
    // A literal 0 fills the id column so that the row fits RecordFromRow's layout, with request
    // and pid after the journal columns. An attempt stays open while it is not withdrawn and no
    // journal row carries its request.
    const std::string sql =
        "SELECT 0, round(extract(epoch FROM time_utc) * 1000)::bigint, time_local, " +
        JournalColumnList() +
        ", request, coalesce(pid, 0) FROM public.kiren_write_attempt a"
        " WHERE station = $1 AND NOT withdrawn AND a.registered_by IN (session_user, '')"
        " AND NOT EXISTS (SELECT 1 FROM public.kiren_journal j WHERE j.request = a.request)"
        " ORDER BY time_utc, request";
    using TOpen = std::vector<TOpenAttempt>;
    return Run<TOpen>("прочитать начатые операции", [&](PGconn* AConn, bool) {
      return Expect<TOpen>(PgExec(AConn, sql, {AStation}), [](const TPgResult& R) {
        // tail is the first index past the journal columns. With 10 journal columns, the request
        // is column 13 and the pid column 14.
        const int tail = 3 + static_cast<int>(JournalColumns().size());
        TOpen open;
        for (int i = 0; i < R.Rows(); ++i) {
          TOpenAttempt attempt{.Row = RecordFromRow(R, i), .Pid = R.Int(i, tail + 1)};
          attempt.Row.Request = R.Text(i, tail);
          open.push_back(std::move(attempt));
        }
        return open;
      });
    });
  }

  TJournalResult<std::vector<std::uint64_t>> SpoiledCodes(const std::string& ASeries) override {
    using TCodes = std::vector<std::uint64_t>;
    return Run<TCodes>("прочитать испорченные коды", [&](PGconn* AConn, bool) {
      // Only spoiled codes of the series are listed, in ascending order.
      return Expect<TCodes>(PgExec(AConn,
                                   "SELECT code FROM public.kiren_code_allocation"
                                   " WHERE series = $1 AND spoiled_at IS NOT NULL ORDER BY code",
                                   {ASeries}),
                            [](const TPgResult& R) {
                              TCodes codes;
                              for (int i = 0; i < R.Rows(); ++i)
                                codes.push_back(static_cast<std::uint64_t>(R.Int(i, 0)));
                              return codes;
                            });
    });
  }

 private:
  // ARepeated is true when the step runs a second time, on a new connection after the first one
  // broke.
  template <class T>
  using TStep = std::function<TJournalResult<T>(PGconn*, bool ARepeated)>;

  TJournalError StatementError(const TPgResult& AResult) const {
    return Error(TJournalErrorKind::Io, AResult.ErrorText());
  }

  // A failed result becomes an Io error with the server's text. Otherwise AConvert builds the
  // value from the result.
  template <class T, class F>
  TJournalResult<T> Expect(TPgResult AResult, F AConvert) const {
    if (!AResult.Ok())
      return StatementError(AResult);
    return TJournalResult<T>(AConvert(AResult));
  }

  // The message names the location and says that the next call reconnects. Run and ReadyLocked
  // both use it.
  TJournalError Unavailable(const std::string& ADetail) const {
    return Error(TJournalErrorKind::Unavailable,
                 "Нет связи с журналом " + FLocation + " (" + ADetail +
                     "). Программа подключится снова при следующем обращении.");
  }

  // Runs one step on a ready connection. A step that fails because the connection broke (the
  // server restarted since the last call, say) runs once more on a new connection; steps are
  // written so that running twice stores nothing twice.
  template <class T>
  TJournalResult<T> Run(const char* AWhat, const TStep<T>& AStep) {
    // The mutex is held across the whole step, including any reconnect, so calls from several
    // threads run one at a time on the single connection.
    std::lock_guard lock(FMutex);
    for (int attempt = 0;; ++attempt) {
      if (TJournalStatus ready = ReadyLocked(); !ready)
        return ready.error();
      TJournalResult<T> result = AStep(FConn.get(), attempt > 0);
      // A failure on a connection that is still OK is a statement error and is not retried. Only a
      // failure with the connection gone leads to reconnecting.
      if (result || PQstatus(FConn.get()) == CONNECTION_OK) {
        // Io errors get the location and the action in front, for example "Журнал PostgreSQL
        // host=db1: не удалось записать строку: ...". Other kinds pass unchanged.
        if (!result && result.error().Kind == TJournalErrorKind::Io)
          return Error(TJournalErrorKind::Io, std::string("Журнал ") + FLocation + ": не удалось " +
                                                  AWhat + ": " + result.error().Message);
        return result;
      }
      const std::string detail = PgConnError(FConn.get());
      FConn.reset();
      // After the first break the loop runs once more and ReadyLocked reconnects. A second break
      // gives Unavailable, and a failed reconnect returns ReadyLocked's own error.
      if (attempt > 0)
        return Unavailable(detail);
    }
  }

  TJournalStatus ReadyLocked() {
    // A held connection that is still OK is reused without checking the schema again. Otherwise a
    // new one must pass the search path, schema and rights checks before it is kept.
    if (FConn && PQstatus(FConn.get()) == CONNECTION_OK)
      return TJournalOk{};
    FConn.reset();
    // The timeout is passed as text, in seconds, which is how libpq reads connect_timeout.
    const std::string timeout = std::to_string(FOptions.ConnectTimeout);
    // Values of the connection string, expanded from "dbname", win over the ones before it.
    // Over TCP, keepalives and a send timeout tell a server that went silent in some 25 s
    // instead of the system's hours, so a call does not hang on it.
    const std::array<const char*, 8> keys{
        "connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    // tcp_user_timeout is in milliseconds, so 25000 is 25 s. Keepalives start after 10 s of
    // silence, probe every 5 s and give up after 3 probes.
    const std::array<const char*, 8> values{
        timeout.c_str(), "kiren-setup", "10", "5", "3", "25000", FOptions.Connection.c_str(),
        nullptr};
    TPgConn conn(PQconnectdbParams(keys.data(), values.data(), 1));
    // A null conn means libpq could not allocate one, and PgConnError then reports that there is
    // no connection.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
      return Unavailable(PgConnError(conn.get()));
    // Notices ("already exists, skipping") are not for the operator's terminal.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    TJournalStatus schema = PinSearchPath(conn.get());
    if (schema)
      schema = EnsureSchema(conn.get());
    if (schema)
      schema = CheckWriteRights(conn.get());
    // A check that failed because the connection dropped is reported as Unavailable, so Run may
    // retry. A schema or rights failure on a live connection is returned as is. Either way the new
    // connection is dropped.
    if (!schema) {
      if (PQstatus(conn.get()) != CONNECTION_OK)
        return Unavailable(PgConnError(conn.get()));
      return schema;
    }
    FConn = std::move(conn);
    return TJournalOk{};
  }

  // Notes the first time a connection finds that this login may write the register's tables
  // itself, not only through its functions.
  TJournalStatus CheckWriteRights(PGconn* AConn) {
    // Checked once per journal object, so later reconnects skip it.
    if (FRewritableKnown)
      return TJournalOk{};
    // bool_or is true when any of the five tables can be changed directly. The second column asks
    // whether the login may execute the function named by kPgStationProbe, which is what marks a
    // station.
    TPgResult r = PgExec(AConn,
                         "SELECT bool_or(pg_catalog.has_table_privilege(t,"
                         " 'INSERT, UPDATE, DELETE, TRUNCATE')), pg_catalog.has_function_privilege("
                         "$1, 'EXECUTE') FROM pg_catalog.unnest(ARRAY["
                         "'public.kiren_journal', 'public.kiren_series',"
                         " 'public.kiren_code_allocation', 'public.kiren_write_attempt',"
                         " 'public.kiren_schema_version']) AS t",
                         {std::string(kPgStationProbe)});
    if (!r.Ok())
      return SchemaError(r.ErrorText());
    // Without that right the login is refused. FRewritableKnown stays false, so the check runs
    // again on the next connection.
    if (r.Text(0, 1) != "t")
      return Error(TJournalErrorKind::Io, "Журнал " + FLocation + ": " + NoStationRightsText());
    FRewritableKnown = true;
    FRewritable = r.Text(0, 0) == "t";
    return TJournalOk{};
  }

  // The version the register is in (none: empty), or a refusal of a newer major version.
  TJournalResult<std::optional<TPgSchemaVersion>> UsableVersion(PGconn* AConn) const {
    auto stored = ReadStoredVersion(AConn);
    if (!stored)
      return SchemaError(stored.error().Message);
    const std::optional<TPgSchemaVersion>& version = stored.value();
    // The last migration's target is the version this program writes.
    const TPgSchemaVersion mine = FOptions.Migrations.back().To;
    // Only a newer major version refuses. A stored 2.1 against this program's 2.0 is usable; 3.0
    // is not.
    if (version && version->Major > mine.Major)
      return Error(TJournalErrorKind::NewerSchema,
                   "Журнал " + FLocation + " ведётся в схеме версии " + VersionText(*version) +
                       ", а эта программа знает схему только до версии " +
                       std::to_string(mine.Major) +
                       ".x: обновите программу на этой станции. Журнал не изменён.");
    return stored;
  }

  static bool Current(const std::optional<TPgSchemaVersion>& AStored, TPgSchemaVersion AMine) {
    // Stored 2.3 against mine 2.1 is current. Stored 1.9 against mine 2.0 is not, nor is an empty
    // register.
    return AStored && AStored->Major == AMine.Major && AStored->Minor >= AMine.Minor;
  }

  TJournalStatus EnsureSchema(PGconn* AConn) {
    const TPgSchemaVersion mine = FOptions.Migrations.back().To;
    const auto stored = UsableVersion(AConn);
    if (!stored)
      return stored.error();
    // Even a current schema is checked for missing station grants, which only an owner's login
    // adds.
    if (Current(stored.value(), mine))
      return GrantStationRole(AConn);
    // Migrate in one transaction, one station at a time. The lock is taken before the
    // transaction starts, so that the transaction sees what a station before it committed.
    if (TPgResult lock =
            PgExec(AConn, "SELECT pg_advisory_lock($1::bigint)", {Num(kSchemaLockKey)});
        !lock.Ok())
      return SchemaError(lock.ErrorText());
    TJournalStatus done = MigrateInTransaction(AConn, mine);
    // Locks taken with pg_advisory_lock belong to the session and outlast COMMIT or ROLLBACK, so
    // the unlock runs whether or not the migration succeeded.
    PgExec(AConn, "SELECT pg_advisory_unlock($1::bigint)", {Num(kSchemaLockKey)});
    return done;
  }

  // An administrator's run gives the station role its rights when it was made after the
  // register (or lost them).
  TJournalStatus GrantStationRole(PGconn* AConn) {
    // True only when the login may use the owner's role, the station role exists, and that role
    // lacks EXECUTE on the probe function. Otherwise nothing is granted.
    TPgResult needed =
        PgExec(AConn,
               "SELECT pg_catalog.pg_has_role(current_user, d.datdba, 'USAGE') AND EXISTS (SELECT 1"
               " FROM pg_catalog.pg_roles WHERE rolname = $1) AND NOT"
               " pg_catalog.has_function_privilege($1, $2, 'EXECUTE')"
               " FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()",
               {std::string(kPgStationRole), std::string(kPgStationProbe)});
    if (!needed.Ok())
      return SchemaError(needed.ErrorText());
    // No row, such as when the database is not found, or a false value leaves the rights as they
    // are.
    if (needed.Rows() != 1 || needed.Text(0, 0) != "t")
      return TJournalOk{};
    return InTransaction(AConn, [&]() -> TJournalStatus {
      // The role switch is done inside the transaction, because SET LOCAL ROLE holds only until
      // its end.
      if (TJournalStatus role = BecomeDatabaseOwner(AConn); !role)
        return role;
      if (TPgResult r = PgExec(AConn, PgStationGrants()); !r.Ok())
        return SchemaError(r.ErrorText());
      return TJournalOk{};
    });
  }

  TJournalStatus MigrateInTransaction(PGconn* AConn, TPgSchemaVersion AMine) {
    return InTransaction(AConn, [&] { return MigrateLocked(AConn, AMine); });
  }

  // Runs AWork in one transaction: committed when it succeeds, rolled back when it fails.
  TJournalStatus InTransaction(PGconn* AConn, const std::function<TJournalStatus()>& AWork) {
    // A failed COMMIT is reported. After a failed AWork, the work's own error is returned whatever
    // the ROLLBACK gave.
    if (TPgResult begin = PgExec(AConn, "BEGIN"); !begin.Ok())
      return SchemaError(begin.ErrorText());
    TJournalStatus done = AWork();
    TPgResult end = PgExec(AConn, done ? "COMMIT" : "ROLLBACK");
    if (done && !end.Ok())
      return SchemaError(end.ErrorText());
    return done;
  }

  // Under the lock: the version is read again, since another station may have migrated
  // meanwhile.
  TJournalStatus MigrateLocked(PGconn* AConn, TPgSchemaVersion AMine) {
    const auto stored = UsableVersion(AConn);
    if (!stored)
      return stored.error();
    if (Current(stored.value(), AMine))
      return TJournalOk{};
    // After the switch, current_user is the owner itself, so MayMigrate passes for every member. A
    // login outside the owner role keeps its identity and is refused there.
    if (TJournalStatus role = BecomeDatabaseOwner(AConn); !role)
      return role;
    if (TJournalStatus may = MayMigrate(AConn, stored.value(), AMine); !may)
      return may;
    for (const TPgMigration& step : FOptions.Migrations) {
      // Steps already applied are skipped. With 1.2 stored, steps to 1.1 and 1.2 are skipped, and
      // each later step runs and records its version.
      if (stored.value() && step.To <= *stored.value())
        continue;
      for (const std::string& sql : step.Statements)
        if (TPgResult r = PgExec(AConn, sql); !r.Ok())
          return SchemaError(r.ErrorText());
      // Each version is recorded as its step completes, in the same transaction, so a failure
      // later on records none of them.
      TPgResult mark = PgExec(AConn,
                              "INSERT INTO public.kiren_schema_version (major, minor, applied_by)"
                              " VALUES ($1, $2, $3)",
                              {Num(step.To.Major), Num(step.To.Minor), FStation});
      if (!mark.Ok())
        return SchemaError(mark.ErrorText());
    }
    return TJournalOk{};
  }

  // Tables belong to the database's owner when this login is a member of that role, so that
  // stations logging in as different members of it share them.
  TJournalStatus BecomeDatabaseOwner(PGconn* AConn) {
    // No row comes back when this login is itself the owner or not a member, and it then keeps its
    // own role.
    TPgResult owner = PgExec(AConn,
                             "SELECT r.rolname FROM pg_database d JOIN pg_roles r"
                             " ON r.oid = d.datdba WHERE d.datname = current_database()"
                             " AND r.rolname <> current_user"
                             " AND pg_has_role(current_user, d.datdba, 'MEMBER')");
    if (!owner.Ok())
      return SchemaError(owner.ErrorText());
    if (owner.Rows() == 0)
      return TJournalOk{};
    const std::string name = owner.Text(0, 0);
    // The name is spliced into SET ROLE, which takes no parameters, so it is quoted as an
    // identifier first.
    char* quoted = PQescapeIdentifier(AConn, name.c_str(), name.size());
    if (!quoted)
      return SchemaError(PgConnError(AConn));
    const std::string sql = std::string("SET LOCAL ROLE ") + quoted;
    PQfreemem(quoted);
    if (TPgResult r = PgExec(AConn, sql); !r.Ok())
      return SchemaError(r.ErrorText());
    return TJournalOk{};
  }

  // A station's login cannot create the register's schema: an administrator's login (a
  // member of the role owning the database) runs the program once to create or migrate it.
  TJournalStatus MayMigrate(PGconn* AConn, const std::optional<TPgSchemaVersion>& AStored,
                            TPgSchemaVersion AMine) {
    // USAGE means this login is the owner or may act with the owner's rights, directly or through
    // membership.
    TPgResult owner = PgExec(AConn,
                             "SELECT pg_catalog.pg_has_role(current_user, d.datdba, 'USAGE')"
                             " FROM pg_catalog.pg_database d"
                             " WHERE d.datname = pg_catalog.current_database()");
    if (!owner.Ok())
      return SchemaError(owner.ErrorText());
    if (owner.Rows() == 1 && owner.Text(0, 0) == "t")
      return TJournalOk{};
    // The message says whether the register is missing or at another version, and that it was left
    // unchanged.
    const std::string what = AStored
                                 ? "в схеме версии " + VersionText(*AStored) +
                                       ", а эта программа работает со схемой " + VersionText(AMine)
                                 : "ещё не создан";
    return SchemaError("журнал " + what +
                       "; создаёт и обновляет схему администратор: вход, входящий в роль "
                       "владельца базы, запускает программу один раз. Журнал не изменён.");
  }

  TJournalError SchemaError(const std::string& ADetail) const {
    return Error(TJournalErrorKind::Io,
                 "Журнал " + FLocation + ": схема не создана или не обновлена: " + ADetail);
  }

  TPgJournalOptions FOptions;
  // The connection described without its password, used in every message.
  std::string FLocation;
  // Recorded with schema versions, series openings, allocations, spoiled codes and attempts.
  std::string FStation;
  // mutable so that const members such as Warnings and Reachable can lock it.
  mutable std::mutex FMutex;
  // Null while no usable connection is held. ReadyLocked replaces it and Run resets it on a break.
  TPgConn FConn;
  bool FRewritableKnown = false;
  // Meaningful only once FRewritableKnown is true.
  bool FRewritable = false;
};

}  // namespace

TJournalResult<std::unique_ptr<IJournal>> OpenPgJournal(const TPgJournalOptions& AOptions) {
  // A string that does not parse or carries a password is refused before a journal object exists.
  if (std::string problem = ConnectionStringProblem(AOptions.Connection); !problem.empty())
    return Error(TJournalErrorKind::BadInput, problem);
  TPgJournalOptions options = AOptions;
  // Unverified TCP is refused unless it is allowed. When allowed, the notice is stored, and
  // Warnings reports it on every call.
  if (std::string problem = UnverifiedServerProblem(AOptions.Connection); !problem.empty()) {
    if (!AOptions.AllowUnverifiedServer)
      return Error(TJournalErrorKind::BadInput, problem);
    options.UnverifiedNotice = UnverifiedServerNotice(AOptions.Connection);
  }
  auto journal = std::make_unique<TPgJournal>(std::move(options));
  TJournalStatus ready = journal->Ready();
  // With AllowServerAway, an unreachable server still yields a journal that connects on first use.
  // Schema, rights and other errors still fail here.
  if (!ready && !(AOptions.AllowServerAway && ready.error().Kind == TJournalErrorKind::Unavailable))
    return ready.error();
  return std::unique_ptr<IJournal>(std::move(journal));
}

TJournalResult<std::optional<TPgSchemaVersion>> PgStoredSchemaVersion(
    const std::string& AConnection) {
  // Reads the version over a one-off connection without migrating. No override exists here for an
  // unverified server.
  if (std::string problem = ConnectionStringProblem(AConnection); !problem.empty())
    return Error(TJournalErrorKind::BadInput, problem);
  if (std::string problem = UnverifiedServerProblem(AConnection); !problem.empty())
    return Error(TJournalErrorKind::BadInput, problem);
  // PQconnectdb takes the string as given, without the timeouts and keepalives that ReadyLocked
  // adds.
  TPgConn conn(PQconnectdb(AConnection.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
    return Error(TJournalErrorKind::Unavailable, PgConnError(conn.get()));
  if (TJournalStatus pinned = PinSearchPath(conn.get()); !pinned)
    return pinned.error();
  return ReadStoredVersion(conn.get());
}

}  // namespace kiren
