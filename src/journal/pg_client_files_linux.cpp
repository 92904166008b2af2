/*
 * Linux values: libpq's password and root certificate under the home folder, and a default socket.
 */
#include "journal/pg_client_files.h"

namespace kiren::pg_client_files {

const char* const kPasswordFile = "~/.pgpass с правами 0600";

const char* const kRootCertificate = "~/.postgresql/root.crt";

const bool kDefaultHostIsSocket = true;

}  // namespace kiren::pg_client_files
