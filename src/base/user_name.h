// The name the user logged in with, as the system gives it (recorded as the operator).
#pragma once

#include <string>

namespace kiren {

// The login name of the user the process runs as; never empty (a number or "?" when the
// system knows no name).
std::string LoginName();

}  // namespace kiren
