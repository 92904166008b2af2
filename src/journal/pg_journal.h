// The journal as a register shared by several stations on a PostgreSQL server (libpq).
//
// Every station's rows go into the same tables and every station sees every other station's
// rows, for the duplicate guard and the journal window alike. Stations change the tables only
// through the register's own functions (pg_schema.h), which check each row and hand out each
// code of a series once. Every name is schema-qualified and the session's search path is pinned
// when it connects. When the server is away a call fails with TJournalErrorKind::Unavailable
// and the next call connects again by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/pg_schema.h"

namespace kiren {

struct TPgJournalOptions {
  std::string Connection{};  // libpq connection string, without a password
  // Steps this program knows; empty: PgJournalMigrations(). Tests pass older or newer lists.
  std::vector<TPgMigration> Migrations{};
  // Seconds to wait for the server when connecting, unless the connection string says.
  int ConnectTimeout = 5;
  // Return the journal even when the server cannot be reached now; its calls then fail with
  // Unavailable until the server answers.
  bool AllowServerAway = false;
  // Connect over TCP without sslmode=verify-full (settings.ini AllowUnverifiedServer=1,
  // kiren-cli --register-insecure); the journal's Warnings() then say so.
  bool AllowUnverifiedServer = false;
  // Set by OpenPgJournal: the line Warnings() gives for an unverified server.
  std::string UnverifiedNotice{};
};

// Connects, creates or migrates the schema, and returns the journal. Fails with BadInput for a
// connection string that holds a password or cannot be read, or that reaches the server over
// TCP without sslmode=verify-full (unless AllowUnverifiedServer), NewerSchema for a register
// written by a program of a newer major version (left untouched), Unavailable when the server
// cannot be reached (unless AllowServerAway), Io when the schema cannot be created.
TJournalResult<std::unique_ptr<IJournal>> OpenPgJournal(const TPgJournalOptions& AOptions);

// The schema version stored in the register, or nothing when it has none yet.
TJournalResult<std::optional<TPgSchemaVersion>> PgStoredSchemaVersion(
    const std::string& AConnection);

}  // namespace kiren
