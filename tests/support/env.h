// Environment variables of the test process, set and removed the same way on every system.
#pragma once

#include <string>

namespace kiren::test {

// Sets the variable AName to AValue (UTF-8) for this process and the programs it starts.
void SetEnv(const std::string& AName, const std::string& AValue);

// Removes the variable AName.
void UnsetEnv(const std::string& AName);

}  // namespace kiren::test
