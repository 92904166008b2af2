/*
 * Reads the [Journal] section of settings.ini and vets libpq connection strings. IniSection cuts
 * raw INI text into trimmed key/value pairs of one section. ParseJournalSettings turns those pairs
 * into a TJournalSettings, choosing the backend and refusing unknown values or a password in the
 * string. FindProblem lets libpq's own parser read the string and is shared by
 * ConnectionStringProblem and the parser. RouteOf reads the string as libpq would, with
 * environment fallbacks, to decide whether the server is reached over TCP and verified. The
 * Russian messages never quote the connection string where it may hold a password.
 */
#include "journal/journal_settings.h"
#include "journal/pg_client_files.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace kiren {

namespace {

// Only space, tab, CR and LF count as blank, so the CR of a CRLF line end is dropped as well.
std::string_view Trim(std::string_view AText) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!AText.empty() && blank(AText.front()))
    AText.remove_prefix(1);
  while (!AText.empty() && blank(AText.back()))
    AText.remove_suffix(1);
  return AText;
}

// Converts byte by byte through unsigned char with the C library's tolower, so only letters that
// tolower knows change. Keys and keywords compared here are ASCII.
std::string Lower(std::string_view AText) {
  std::string out(AText);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

TJournalError BadInput(std::string AMessage) {
  return {TJournalErrorKind::BadInput, std::move(AMessage)};
}

struct TConninfoDeleter {
  void operator()(PQconninfoOption* AOptions) const { PQconninfoFree(AOptions); }
};

}  // namespace

TIniPairs IniSection(std::string_view AIniText, std::string_view ASection) {
  TIniPairs out;
  bool inside = false;
  while (!AIniText.empty()) {
    // The last line may lack a newline: find then gives npos, substr takes the rest, and the
    // remaining text is consumed whole.
    const std::size_t end = AIniText.find('\n');
    const std::string_view line = Trim(AIniText.substr(0, end));
    AIniText.remove_prefix(end == std::string_view::npos ? AIniText.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    // A header turns inside on or off. The trimmed name must match exactly and case-sensitively,
    // so [journal] does not open [Journal], and "[ Journal ]" does.
    if (line.front() == '[' && line.back() == ']') {
      inside = Trim(line.substr(1, line.size() - 2)) == ASection;
      continue;
    }
    const std::size_t eq = line.find('=');
    // Pairs before any header or in other sections are skipped, as is a line without '='. A
    // repeated key keeps every pair in file order.
    if (!inside || eq == std::string_view::npos)
      continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // For example, Connection = "host=db1" gives ("Connection", "host=db1"). A lone " stays as it
    // is, since unquoting needs at least two characters.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    out.emplace_back(std::string(Trim(line.substr(0, eq))), std::string(value));
  }
  return out;
}

namespace {

enum class TConnectionProblem { None, Unreadable, Password };

TConnectionProblem FindProblem(const std::string& AConnection, std::string& ADetail) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, TConninfoDeleter> options(
      PQconninfoParse(AConnection.c_str(), &error));
  if (!options) {
    // PQconninfoParse allocates its message. The message is copied and freed, and the trailing
    // newline and spaces libpq adds are trimmed.
    ADetail = error ? error : "";
    PQfreemem(error);
    while (!ADetail.empty() && (ADetail.back() == '\n' || ADetail.back() == ' '))
      ADetail.pop_back();
    return TConnectionProblem::Unreadable;
  }
  // The option array ends at an entry with a null keyword. A password given in either form shows
  // up as a non-null val of "password".
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val)
      return TConnectionProblem::Password;
  return TConnectionProblem::None;
}

}  // namespace

// An empty result means the string may be used.
std::string ConnectionStringProblem(const std::string& AConnection) {
  std::string detail;
  switch (FindProblem(AConnection, detail)) {
    case TConnectionProblem::None:
      return {};
    case TConnectionProblem::Unreadable:
      // libpq quotes pieces of the string in its message: never where a password may be.
      if (detail.empty() || Lower(AConnection).find("pass") != std::string::npos)
        detail = "неверная запись";
      return "Строка подключения к журналу PostgreSQL не разобрана: " + detail;
    case TConnectionProblem::Password:
      break;
  }
  // Reached only for Password. The message names where this system's libpq keeps its password
  // file.
  return std::string(
             "Пароль в строке подключения к журналу не допускается: его хранят в файле "
             "паролей PostgreSQL (") +
         pg_client_files::kPasswordFile + " или файл, названный в PGPASSFILE)";
}

// Keys match case-insensitively, unknown keys are ignored, and a repeated key takes its last
// value.
TJournalResult<TJournalSettings> ParseJournalSettings(const TIniPairs& ASection) {
  std::optional<std::string> backend;
  TJournalSettings out;
  for (const auto& [key, value] : ASection) {
    const std::string name = Lower(key);
    if (name == "backend")
      backend = Lower(value);
    else if (name == "connection")
      out.Connection = value;
    else if (name == "allowunverifiedserver") {
      const std::string flag = Lower(value);
      // Only 0, 1, true or false, in any case, are accepted. Anything else, yes included, is
      // BadInput that quotes the value.
      if (flag != "0" && flag != "1" && flag != "true" && flag != "false")
        return BadInput("settings.ini, раздел [Journal]: AllowUnverifiedServer=" + value +
                        " (допустимо 0 или 1)");
      out.AllowUnverifiedServer = flag == "1" || flag == "true";
    }
  }
  // Without Backend, Connection=host=db1 selects postgresql, while a missing or empty Connection
  // selects sqlite.
  if (!backend)
    backend = out.Connection.empty() ? "sqlite" : "postgresql";
  if (*backend == "sqlite") {
    // Unused, but a password has no place in settings.ini all the same.
    std::string detail;
    if (FindProblem(out.Connection, detail) == TConnectionProblem::Password)
      return BadInput("settings.ini, раздел [Journal]: " + ConnectionStringProblem(out.Connection));
    // Both PostgreSQL-only fields are reset, so every SQLite setting compares equal to a default
    // TJournalSettings under operator==.
    out.Connection.clear();
    out.AllowUnverifiedServer = false;
    return out;
  }
  // Backend was lowercased, so PostgreSQL and POSTGRESQL both match here.
  if (*backend != "postgresql")
    return BadInput("settings.ini, раздел [Journal]: неизвестный журнал Backend=" + *backend +
                    " (допустимо sqlite или postgresql)");
  out.Backend = TJournalBackend::PostgreSql;
  // An empty Connection passes this check, because libpq parses it into defaults.
  if (std::string problem = ConnectionStringProblem(out.Connection); !problem.empty())
    return BadInput("settings.ini, раздел [Journal]: " + problem);
  return out;
}

namespace {

// The value of AKey in the string, else of the environment variable libpq falls back on.
std::string Setting(const PQconninfoOption* AOptions, std::string_view AKey, const char* AEnv) {
  // AOptions is null when the string did not parse, and the loop then falls straight to the
  // environment. A key present with an empty value is still returned as given.
  for (const PQconninfoOption* o = AOptions; o && o->keyword; ++o)
    if (o->val && AKey == o->keyword)
      return o->val;
  const char* env = std::getenv(AEnv);
  return env ? env : "";
}

struct TServerRoute {
  bool Tcp = false;
  bool Verified = false;
  std::string Host;  // as the string names it, for messages
};

TServerRoute RouteOf(const std::string& AConnection) {
  std::unique_ptr<PQconninfoOption, TConninfoDeleter> options(
      PQconninfoParse(AConnection.c_str(), nullptr));
  TServerRoute route;
  route.Host = Setting(options.get(), "host", "PGHOST");
  const std::string hostaddr = Setting(options.get(), "hostaddr", "PGHOSTADDR");
  const std::string service = Setting(options.get(), "service", "PGSERVICE");
  // Only verify-full counts. verify-ca, require and every other mode leave Verified false.
  route.Verified = Setting(options.get(), "sslmode", "PGSSLMODE") == "verify-full";
  // A hostaddr is always reached over TCP. Each host of a list is a Unix socket folder when
  // it starts with '/' (or '@', an abstract socket) or is empty where libpq has a default
  // socket (not on Windows: there it is localhost); a service file may name any host, so a
  // service without a host counts as TCP.
  route.Tcp = !hostaddr.empty() || (route.Host.empty() && !service.empty());
  std::string_view hosts = route.Host;
  // For example, host=/run/postgresql,db1 stays non-TCP at the socket folder and turns TCP at db1.
  // The loop stops at the first TCP host or after the last entry.
  while (!route.Tcp) {
    const std::size_t comma = hosts.find(',');
    const std::string_view host = Trim(hosts.substr(0, comma));
    if (host.empty() ? !pg_client_files::kDefaultHostIsSocket
                     : host.front() != '/' && host.front() != '@')
      route.Tcp = true;
    if (comma == std::string_view::npos)
      break;
    hosts.remove_prefix(comma + 1);
  }
  // Host is filled for messages only, from hostaddr, then service, then localhost where the system
  // has no default socket. On Linux an empty host stays empty.
  if (route.Host.empty() && !hostaddr.empty())
    route.Host = hostaddr;
  else if (route.Host.empty() && !service.empty())
    route.Host = service;
  else if (route.Host.empty() && !pg_client_files::kDefaultHostIsSocket)
    route.Host = "localhost";
  return route;
}

}  // namespace

// Only a TCP route without verify-full is refused. Unix-socket routes pass whatever their sslmode.
std::string UnverifiedServerProblem(const std::string& AConnection) {
  const TServerRoute route = RouteOf(AConnection);
  if (!route.Tcp || route.Verified)
    return {};
  return "Журнал PostgreSQL на сервере «" + route.Host +
         "» подключается по сети без проверки сервера: подставной сервер получил бы пароль "
         "рабочего места. Укажите в строке подключения sslmode=verify-full и сертификат "
         "центра сертификации, выдавшего сертификат сервера: sslrootcert=/путь/к/root.crt (или "
         "положите его в " +
         pg_client_files::kRootCertificate +
         "). Подключиться без проверки можно только явно: "
         "AllowUnverifiedServer=1 в разделе [Journal] settings.ini или --register-insecure "
         "в kiren-cli.";
}

// The host named is the one RouteOf resolves, so hostaddr, service or localhost may stand in for a
// missing host.
std::string UnverifiedServerNotice(const std::string& AConnection) {
  return "Внимание: сервер журнала «" + RouteOf(AConnection).Host +
         "» не проверяется (нет sslmode=verify-full), подключение без проверки разрешено "
         "настройкой: подставной сервер получил бы пароль рабочего места.";
}

}  // namespace kiren
