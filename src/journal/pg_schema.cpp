#include "journal/pg_schema.h"

#include <iterator>

namespace kiren {

namespace {

// The row as the functions of schema 3.0 take it: the row's moment, its local time text, then
// the journal's columns (journal_columns.h) with their types. A later schema that changes the
// row replaces those functions with its own list; this one stays as 3.0 made them.
struct TRowField {
  const char* Name;
  const char* Type;
};
constexpr TRowField kRowFields3[] = {
    {"time_ms", "bigint"},   {"time_local", "text"},    {"station", "text"},
    {"login", "text"},       {"reader_port", "text"},   {"firmware", "text"},
    {"card_uid", "text"},    {"card_type", "text"},     {"operation", "text"},
    {"block_no", "bigint"},  {"code_offset", "bigint"}, {"code_size", "bigint"},
    {"code_hex", "text"},    {"code_dec", "text"},      {"layout", "text"},
    {"emitent", "bigint"},   {"emission", "bigint"},    {"result_code", "bigint"},
    {"result_text", "text"}, {"verify", "text"},        {"user_data", "text"},
    {"series", "text"},
};
// The fields after the moment and the local time: the stored columns.
constexpr std::size_t kRowLead = 2;

// AFormat of each field from AFirst on, joined by ", "; "%n" stands for the name, "%t" for
// the type.
std::string RowList(const char* AFormat, std::size_t AFirst = 0) {
  std::string out;
  for (std::size_t i = AFirst; i < std::size(kRowFields3); ++i) {
    std::string item = AFormat;
    for (std::size_t at; (at = item.find("%n")) != std::string::npos;)
      item.replace(at, 2, kRowFields3[i].Name);
    for (std::size_t at; (at = item.find("%t")) != std::string::npos;)
      item.replace(at, 2, kRowFields3[i].Type);
    out += (out.empty() ? "" : ", ") + item;
  }
  return out;
}

// "p_time_ms bigint, …": the functions' parameters.
const std::string kRowParams = RowList("p_%n %t");
// "station, …": the stored columns, and the parameters that fill them.
const std::string kRowColumns = RowList("%n", kRowLead);
const std::string kRowArgs2 = RowList("p_%n", kRowLead);
// "p_time_ms, …": every parameter, passed on to the row check.
const std::string kRowArgs = RowList("p_%n");
// "bigint, text, …": the parameters' types, naming the functions in grants.
const std::string kRowTypes = RowList("%t");

// The functions a station calls, and every function of the register.
const std::string kStationFunctions =
    "public.kiren_open_series(text, bigint, text),"
    " public.kiren_allocate_code(text, text, text, integer, text),"
    " public.kiren_mark_spoiled(text, bigint, text, text, text, integer),"
    " public.kiren_append(text, " +
    kRowTypes +
    "),"
    " public.kiren_record_attempt(text, integer, " +
    kRowTypes +
    "),"
    " public.kiren_withdraw_attempt(text)";
const std::string kFunctions = "public.kiren_hex_to_dec(text), public.kiren_check_row(" +
                               kRowTypes +
                               "),"
                               " public.kiren_check_request(text, text, integer), " +
                               kStationFunctions;

const std::string kStationGrants = std::string(R"sql(DO $d$ BEGIN
IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'kiren_station') THEN
  REVOKE ALL ON public.kiren_schema_version, public.kiren_journal, public.kiren_series,
    public.kiren_code_allocation, public.kiren_write_attempt FROM kiren_station;
  REVOKE ALL ON SEQUENCE public.kiren_journal_id_seq FROM kiren_station;
  GRANT SELECT ON public.kiren_schema_version, public.kiren_journal, public.kiren_series,
    public.kiren_code_allocation, public.kiren_write_attempt TO kiren_station;
  GRANT EXECUTE ON FUNCTION )sql") +
                                   kStationFunctions +
                                   R"sql( TO kiren_station;
END IF;
END $d$)sql";

const std::vector<TPgMigration> kMigrations = {
    {{1, 0},
     {
         "CREATE TABLE public.kiren_schema_version ("
         " major integer NOT NULL, minor integer NOT NULL,"
         " applied_at timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL,"
         " PRIMARY KEY (major, minor))",
         // One row per card-touching operation of any station. "request" makes a statement
         // repeated after a lost connection store its row once.
         "CREATE TABLE public.kiren_journal ("
         " id bigserial PRIMARY KEY, request text NOT NULL UNIQUE,"
         " time_utc timestamptz NOT NULL, time_local text NOT NULL,"
         " station text NOT NULL, login text NOT NULL,"
         " reader_port text NOT NULL, firmware text NOT NULL,"
         " card_uid text NOT NULL, card_type text NOT NULL, operation text NOT NULL,"
         " block_no integer, code_offset integer, code_size integer,"
         " code_hex text NOT NULL, code_dec text NOT NULL, layout text NOT NULL,"
         " emitent bigint, emission bigint,"
         " result_code integer NOT NULL, result_text text NOT NULL, verify text NOT NULL,"
         " committed_at timestamptz NOT NULL DEFAULT now())",
         "CREATE INDEX kiren_journal_code ON public.kiren_journal (code_hex)",
         "CREATE INDEX kiren_journal_uid ON public.kiren_journal (card_uid)",
         "CREATE INDEX kiren_journal_time ON public.kiren_journal (time_utc)",
         // A row per series with the next code it hands out.
         "CREATE TABLE public.kiren_series ("
         " name text PRIMARY KEY, next_code bigint NOT NULL CHECK (next_code >= 0),"
         " created_at timestamptz NOT NULL DEFAULT now(), created_by text NOT NULL)",
         // Every code handed out, by whom; a spoiled code's card was not made. The primary key
         // is a second guard against one code going to two cards.
         "CREATE TABLE public.kiren_code_allocation ("
         " series text NOT NULL REFERENCES public.kiren_series (name), code bigint NOT NULL,"
         " station text NOT NULL, request text NOT NULL UNIQUE,"
         " allocated_at timestamptz NOT NULL DEFAULT now(),"
         " spoiled_at timestamptz, spoiled_reason text,"
         " PRIMARY KEY (series, code))",
     }},
    // An issue's user data gets a column of its own: it was kept in code_hex, which now holds
    // card codes only. A tool of 1.x would still put it there and take it for a code, so this
    // is a new major version. A card-code row names the series its code came from, and a code
    // handed out records the process and the card it is meant for, so that a station stopped
    // in the middle of a write can journal the attempt when it starts again.
    {{2, 0},
     {
         "ALTER TABLE public.kiren_journal ADD COLUMN user_data text NOT NULL DEFAULT '',"
         " ADD COLUMN series text NOT NULL DEFAULT ''",
         "UPDATE public.kiren_journal SET user_data = code_hex, code_hex = '', code_dec = ''"
         " WHERE operation = 'issue' AND code_hex <> ''",
         "ALTER TABLE public.kiren_code_allocation ADD COLUMN pid integer,"
         " ADD COLUMN card_uid text NOT NULL DEFAULT ''",
         // Rows of earlier tools name no series: a code the same station took is theirs.
         "UPDATE public.kiren_journal j SET series = a.series FROM public.kiren_code_allocation a"
         " WHERE j.operation = 'card_code_write' AND j.series = '' AND j.station = a.station"
         " AND j.code_dec = a.code::text",
         "CREATE INDEX kiren_journal_series ON public.kiren_journal (series, code_dec)",
         // An operation recorded before it goes out (a single card-code write), as its row
         // reads when its result never comes; finished by the journal row of the same request,
         // or withdrawn when it never went out.
         "CREATE TABLE public.kiren_write_attempt ("
         " request text PRIMARY KEY, pid integer, withdrawn boolean NOT NULL DEFAULT false,"
         " time_utc timestamptz NOT NULL, time_local text NOT NULL,"
         " station text NOT NULL, login text NOT NULL,"
         " reader_port text NOT NULL, firmware text NOT NULL,"
         " card_uid text NOT NULL, card_type text NOT NULL, operation text NOT NULL,"
         " block_no integer, code_offset integer, code_size integer,"
         " code_hex text NOT NULL, code_dec text NOT NULL, layout text NOT NULL,"
         " emitent bigint, emission bigint,"
         " result_code integer NOT NULL, result_text text NOT NULL, verify text NOT NULL,"
         " user_data text NOT NULL, series text NOT NULL,"
         " recorded_at timestamptz NOT NULL DEFAULT now())",
     }},
    // Stations no longer write the tables: they call the functions below, which run as the
    // owner of the register (SECURITY DEFINER), record the login that called them
    // (session_user) and the server's time, check every field, only ever raise a series'
    // next code, spoil a code once and only for the login that took it, and never change or
    // delete a journal row. A tool of 2.x would write the tables directly and be refused, so
    // this is a new major version.
    {{3, 0},
     {
         "ALTER TABLE public.kiren_journal ADD COLUMN registered_by text NOT NULL DEFAULT ''",
         "ALTER TABLE public.kiren_code_allocation"
         " ADD COLUMN registered_by text NOT NULL DEFAULT ''",
         "ALTER TABLE public.kiren_write_attempt ADD COLUMN registered_by text NOT NULL DEFAULT ''",
         // The decimal digits of a code in normal hexadecimal form, of any length.
         R"sql(CREATE FUNCTION public.kiren_hex_to_dec(p_hex text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v numeric := 0;
BEGIN
  FOR i IN 1 .. length(p_hex) LOOP
    v := v * 16 + (strpos('0123456789ABCDEF', substr(p_hex, i, 1)) - 1);
  END LOOP;
  RETURN trunc(v)::text;
END $f$)sql",
         // Raises when a field of a row does not have its form; returns the row's moment.
         std::string(R"sql(CREATE FUNCTION public.kiren_check_row()sql") + kRowParams +
             R"sql() RETURNS timestamptz
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_time timestamptz := 'epoch'::timestamptz + p_time_ms * interval '1 millisecond';
  v_bad text;
BEGIN
  IF p_time_ms IS NULL OR v_time < '2000-01-01T00:00:00Z'::timestamptz
      OR v_time > now() + interval '1 hour' THEN
    v_bad := 'time_utc';
  ELSIF p_time_local IS NULL
      OR p_time_local !~ '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2}$'
      OR substr(p_time_local, 1, 23)::timestamp - substr(p_time_local, 24)::interval
         <> (v_time AT TIME ZONE 'UTC') THEN
    v_bad := 'time_local';
  ELSIF EXISTS (SELECT 1 FROM unnest(ARRAY[p_station, p_login, p_reader_port, p_firmware,
      p_card_type, p_layout, p_result_text]) AS t (v) WHERE t.v IS NULL OR length(t.v) > 1000) THEN
    v_bad := 'text';
  ELSIF p_series IS NULL OR length(p_series) > 200 THEN
    v_bad := 'series';
  ELSIF p_card_uid IS NULL OR p_card_uid !~ '^[0-9A-F]{0,64}$' THEN
    v_bad := 'card_uid';
  ELSIF p_operation IS NULL
      OR p_operation NOT IN ('card_code_write', 'issue', 'clear', 'emission_write') THEN
    v_bad := 'operation';
  ELSIF p_verify IS NULL OR p_verify NOT IN ('not_checked', 'verified', 'read_back_differs',
      'reader_reports_other', 'reader_cannot_read') THEN
    v_bad := 'verify';
  ELSIF p_code_hex IS NULL OR p_code_hex !~ '^(0|[1-9A-F][0-9A-F]{0,63})?$'
      OR p_code_dec IS DISTINCT FROM
         (CASE WHEN p_code_hex = '' THEN '' ELSE public.kiren_hex_to_dec(p_code_hex) END) THEN
    v_bad := 'code_hex';
  ELSIF p_user_data IS NULL OR p_user_data !~ '^[0-9A-F]*$' OR length(p_user_data) > 8192 THEN
    v_bad := 'user_data';
  ELSIF p_block_no NOT BETWEEN 0 AND 65535 OR p_code_offset NOT BETWEEN 0 AND 65535
      OR p_code_size NOT BETWEEN 0 AND 65535 THEN
    v_bad := 'block_no';
  ELSIF p_emitent NOT BETWEEN 0 AND 4294967295 OR p_emission NOT BETWEEN 0 AND 4294967295 THEN
    v_bad := 'emitent';
  ELSIF p_result_code IS NULL OR p_result_code NOT BETWEEN -2147483648 AND 2147483647 THEN
    v_bad := 'result_code';
  END IF;
  IF v_bad IS NOT NULL THEN
    RAISE EXCEPTION 'журнал не принимает строку: неверное поле %', v_bad USING ERRCODE = '22023';
  END IF;
  RETURN v_time;
END $f$)sql",
         // Raises unless the request names a call by its form.
         R"sql(CREATE FUNCTION public.kiren_check_request(p_request text, p_station text,
  p_pid integer) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF p_request IS NULL OR p_request !~ '^[0-9A-Za-z_-]{1,64}$' THEN
    RAISE EXCEPTION 'журнал не принимает запрос: неверный номер запроса' USING ERRCODE = '22023';
  END IF;
  IF p_station IS NULL OR length(p_station) NOT BETWEEN 1 AND 255 THEN
    RAISE EXCEPTION 'журнал не принимает запрос: неверное имя станции' USING ERRCODE = '22023';
  END IF;
  IF p_pid <= 0 THEN
    RAISE EXCEPTION 'журнал не принимает запрос: неверный номер процесса' USING ERRCODE = '22023';
  END IF;
END $f$)sql",
         // A series: created starting at p_first unless it exists; returns its next code.
         R"sql(CREATE FUNCTION public.kiren_open_series(p_name text, p_first bigint,
  p_station text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_next bigint;
BEGIN
  IF p_name IS NULL OR length(p_name) NOT BETWEEN 1 AND 200 OR p_first IS NULL OR p_first < 0
      OR p_station IS NULL OR length(p_station) > 255 THEN
    RAISE EXCEPTION 'журнал не принимает серию' USING ERRCODE = '22023';
  END IF;
  INSERT INTO public.kiren_series (name, next_code, created_by)
    VALUES (p_name, p_first, session_user) ON CONFLICT (name) DO NOTHING;
  SELECT s.next_code INTO v_next FROM public.kiren_series s WHERE s.name = p_name;
  RETURN v_next;
END $f$)sql",
         // The series' next code, recorded for the calling login, this station (host name),
         // process and card; NULL when the series is unknown or spent. The same request
         // returns the code it got the first time.
         R"sql(CREATE FUNCTION public.kiren_allocate_code(p_series text, p_request text,
  p_station text, p_pid integer, p_card_uid text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_code bigint;
  v_by text;
BEGIN
  PERFORM public.kiren_check_request(p_request, p_station, p_pid);
  IF p_card_uid IS NULL OR p_card_uid !~ '^[0-9A-F]{0,64}$' THEN
    RAISE EXCEPTION 'журнал не принимает запрос: неверный UID карты' USING ERRCODE = '22023';
  END IF;
  SELECT a.code, a.registered_by INTO v_code, v_by
    FROM public.kiren_code_allocation a WHERE a.request = p_request;
  IF FOUND THEN
    IF v_by <> session_user THEN
      RAISE EXCEPTION 'запрос % принадлежит другой станции', p_request USING ERRCODE = '42501';
    END IF;
    RETURN v_code;
  END IF;
  UPDATE public.kiren_series s SET next_code = s.next_code + 1
    WHERE s.name = p_series AND s.next_code < 9223372036854775807
    RETURNING s.next_code - 1 INTO v_code;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  INSERT INTO public.kiren_code_allocation (series, code, station, request, pid, card_uid,
      registered_by)
    VALUES (p_series, v_code, p_station, p_request, p_pid, p_card_uid, session_user);
  RETURN v_code;
END $f$)sql",
         // Marks a code handed out to the calling login spoiled, once: the first time and
         // reason stay. A code below the series' start, never handed out, is recorded spoiled.
         // Returns 'ok', 'no_series' or 'not_handed_out'.
         R"sql(CREATE FUNCTION public.kiren_mark_spoiled(p_series text, p_code bigint,
  p_reason text, p_request text, p_station text, p_pid integer) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_next bigint;
  v_by text;
  v_spoiled timestamptz;
BEGIN
  PERFORM public.kiren_check_request(p_request, p_station, p_pid);
  IF p_reason IS NULL OR length(p_reason) > 1000 THEN
    RAISE EXCEPTION 'журнал не принимает запрос: неверная причина' USING ERRCODE = '22023';
  END IF;
  SELECT s.next_code INTO v_next FROM public.kiren_series s WHERE s.name = p_series;
  IF NOT FOUND THEN
    RETURN 'no_series';
  END IF;
  IF p_code IS NULL OR p_code < 0 OR p_code >= v_next THEN
    RETURN 'not_handed_out';
  END IF;
  SELECT a.registered_by, a.spoiled_at INTO v_by, v_spoiled
    FROM public.kiren_code_allocation a WHERE a.series = p_series AND a.code = p_code
    FOR UPDATE;
  IF NOT FOUND THEN
    INSERT INTO public.kiren_code_allocation (series, code, station, request, pid,
        spoiled_at, spoiled_reason, registered_by)
      VALUES (p_series, p_code, p_station, p_request, p_pid, now(), p_reason, session_user)
      ON CONFLICT DO NOTHING;
    RETURN 'ok';
  END IF;
  -- Codes taken before this version name no login: whoever took them may spoil them.
  IF v_by NOT IN (session_user, '') THEN
    RAISE EXCEPTION 'код % серии % выдан другой станции', p_code, p_series
      USING ERRCODE = '42501';
  END IF;
  IF v_spoiled IS NULL THEN
    UPDATE public.kiren_code_allocation a SET spoiled_at = now(), spoiled_reason = p_reason
      WHERE a.series = p_series AND a.code = p_code;
  END IF;
  RETURN 'ok';
END $f$)sql",
         // Appends a journal row and returns its id; the same request returns the row stored
         // the first time. A row finishes the write attempt of the same request.
         std::string(R"sql(CREATE FUNCTION public.kiren_append(p_request text, )sql") + kRowParams +
             R"sql() RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_time timestamptz;
  v_id bigint;
  v_by text;
BEGIN
  PERFORM public.kiren_check_request(p_request, coalesce(nullif(p_station, ''), '?'), NULL);
  SELECT j.id, j.registered_by INTO v_id, v_by FROM public.kiren_journal j
    WHERE j.request = p_request;
  IF NOT FOUND THEN
    SELECT a.registered_by INTO v_by FROM public.kiren_write_attempt a
      WHERE a.request = p_request;
  END IF;
  IF v_by NOT IN (session_user, '') THEN
    RAISE EXCEPTION 'запрос % принадлежит другой станции', p_request USING ERRCODE = '42501';
  END IF;
  IF v_id IS NOT NULL THEN
    RETURN v_id;
  END IF;
  v_time := public.kiren_check_row()sql" +
             kRowArgs + R"sql();
  INSERT INTO public.kiren_journal (request, time_utc, time_local, )sql" +
             kRowColumns + R"sql(, registered_by)
    VALUES (p_request, v_time, p_time_local, )sql" +
             kRowArgs2 + R"sql(, session_user)
    ON CONFLICT (request) DO NOTHING RETURNING id INTO v_id;
  IF v_id IS NULL THEN
    SELECT j.id INTO v_id FROM public.kiren_journal j
      WHERE j.request = p_request AND j.registered_by = session_user;
    IF v_id IS NULL THEN
      RAISE EXCEPTION 'запрос % принадлежит другой станции', p_request USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN v_id;
END $f$)sql",
         // Records an operation about to go out, as its row reads when its result never comes.
         std::string(
             R"sql(CREATE FUNCTION public.kiren_record_attempt(p_request text, p_pid integer, )sql") +
             kRowParams + R"sql() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_time timestamptz;
  v_by text;
BEGIN
  PERFORM public.kiren_check_request(p_request, coalesce(nullif(p_station, ''), '?'), p_pid);
  SELECT a.registered_by INTO v_by FROM public.kiren_write_attempt a
    WHERE a.request = p_request;
  IF FOUND THEN
    IF v_by <> session_user THEN
      RAISE EXCEPTION 'запрос % принадлежит другой станции', p_request USING ERRCODE = '42501';
    END IF;
    RETURN;
  END IF;
  v_time := public.kiren_check_row()sql" +
             kRowArgs + R"sql();
  INSERT INTO public.kiren_write_attempt (request, pid, time_utc, time_local, )sql" +
             kRowColumns + R"sql(, registered_by)
    VALUES (p_request, p_pid, v_time, p_time_local, )sql" +
             kRowArgs2 + R"sql(, session_user)
    ON CONFLICT (request) DO NOTHING;
END $f$)sql",
         // An attempt of the calling login that never went out; withdrawn for good.
         R"sql(CREATE FUNCTION public.kiren_withdraw_attempt(p_request text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  UPDATE public.kiren_write_attempt a SET withdrawn = true
    WHERE a.request = p_request AND a.registered_by IN (session_user, '');
  IF NOT FOUND AND EXISTS (SELECT 1 FROM public.kiren_write_attempt a
      WHERE a.request = p_request) THEN
    RAISE EXCEPTION 'запрос % принадлежит другой станции', p_request USING ERRCODE = '42501';
  END IF;
END $f$)sql",
         // Nobody but the owner reads or calls anything unless granted below.
         "REVOKE ALL ON public.kiren_schema_version, public.kiren_journal, public.kiren_series,"
         " public.kiren_code_allocation, public.kiren_write_attempt FROM PUBLIC",
         "REVOKE ALL ON SEQUENCE public.kiren_journal_id_seq FROM PUBLIC",
         std::string("REVOKE ALL ON FUNCTION ") + kFunctions + " FROM PUBLIC",
         // Stations read the tables and call the functions, and nothing more (rights given by
         // hand before this version go).
         kStationGrants,
     }},
};

}  // namespace

std::string VersionText(TPgSchemaVersion AVersion) {
  return std::to_string(AVersion.Major) + "." + std::to_string(AVersion.Minor);
}

const std::vector<TPgMigration>& PgJournalMigrations() {
  return kMigrations;
}

const std::string& PgStationGrants() {
  return kStationGrants;
}

}  // namespace kiren
