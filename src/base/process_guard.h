// Keeps the key bytes a running program holds out of core files and away from other processes.
#pragma once

namespace kiren {

// Set to 1, this variable leaves core dumps as the environment allows them (for debugging).
inline constexpr const char* kAllowCoreDumpsVariable = "KIREN_ALLOW_CORE_DUMPS";

// Forbids core files of this process and reading its memory through the system's debugging
// interfaces by other processes of the same user; inherited by the threads started later.
// Called first thing in main, before any key can be in memory. Does nothing when
// KIREN_ALLOW_CORE_DUMPS=1. True when the process is guarded.
bool GuardProcessMemory();

}  // namespace kiren
