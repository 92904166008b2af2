// libpq on Windows keeps the user's files under the roaming application data folder; the
// profile's access list gives them to the user alone. It has no default socket folder: without
// a host it connects to localhost over TCP.
#include "journal/pg_client_files.h"

namespace kiren::pg_client_files {

const char* const kPasswordFile = "%APPDATA%\\postgresql\\pgpass.conf";

const char* const kRootCertificate = "%APPDATA%\\postgresql\\root.crt";

const bool kDefaultHostIsSocket = false;

}  // namespace kiren::pg_client_files
