// Where libpq looks for the user's own files, in the words the journal's messages use:
// pg_client_files_<system>.cpp names them as the system's libpq finds them.
#pragma once

namespace kiren::pg_client_files {

// The password file and how it is kept to its owner.
extern const char* const kPasswordFile;

// The certificate of the authority that libpq trusts when sslrootcert is not given.
extern const char* const kRootCertificate;

}  // namespace kiren::pg_client_files
