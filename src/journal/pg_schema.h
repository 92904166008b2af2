// The register's schema on the PostgreSQL server: its tables, and the functions through which
// stations change them.
#pragma once

#include <string>
#include <vector>

namespace kiren {

// A schema version: tools of one major version read each other's schema (a newer minor only
// adds what older tools may ignore); a newer major is refused, an older one is migrated.
struct TPgSchemaVersion {
  int Major = 0;
  int Minor = 0;

  auto operator<=>(const TPgSchemaVersion&) const = default;
};

std::string VersionText(TPgSchemaVersion AVersion);

// One step of the schema: the statements that bring it from the previous step's version to To.
struct TPgMigration {
  TPgSchemaVersion To{};
  std::vector<std::string> Statements{};
};

// The register's schema history, oldest first; the last step is the version this program
// writes.
const std::vector<TPgMigration>& PgJournalMigrations();

// The schema holding the register's tables and functions; every statement names it.
inline constexpr const char* kPgSchema = "public";

// The role the schema's migration grants what a station needs (EXECUTE on the register's
// functions, SELECT on its tables) when it exists; station logins are its members.
inline constexpr const char* kPgStationRole = "kiren_station";

// Gives kPgStationRole, when it exists, exactly what a station needs on the register this
// program writes (run as the owner): the last step's grants, for a role made after it ran.
const std::string& PgStationGrants();
// A function every station calls: who may execute it may act as a station.
inline constexpr const char* kPgStationProbe =
    "public.kiren_allocate_code(text, text, text, integer, text)";

}  // namespace kiren
