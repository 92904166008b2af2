// The folder of the running program's file, as the system gives it.
#pragma once

#include <string>

namespace kiren {

// The folder of the program's file, with '/' between its parts; the current folder when the
// system does not tell. "./" when neither is known.
std::string ExecutableDir();

}  // namespace kiren
