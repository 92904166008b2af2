// The name of the computer the program runs on, as the system gives it.
#pragma once

#include <optional>
#include <string>

namespace kiren {

// The host name; empty when the system does not give one.
std::optional<std::string> HostName();

}  // namespace kiren
