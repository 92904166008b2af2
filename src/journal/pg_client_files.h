// Where libpq looks for the user's own files, in the words the journal's messages use, and
// where it goes without a host: pg_client_files_<system>.cpp says it as the system's libpq does.
#pragma once

namespace kiren::pg_client_files {

// The password file and how it is kept to its owner.
extern const char* const kPasswordFile;

// The certificate of the authority that libpq trusts when sslrootcert is not given.
extern const char* const kRootCertificate;

// True when a connection that names no host goes to the default Unix socket; false when it
// goes to localhost over TCP.
extern const bool kDefaultHostIsSocket;

}  // namespace kiren::pg_client_files
