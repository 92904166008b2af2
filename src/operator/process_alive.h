// Whether a process of this computer still runs, by its id: a code handed out by a process that
// still runs may be being written to a card now, and must not be taken for an abandoned one.
#pragma once

#include <cstdint>

namespace kiren::op {

// True when the process APid runs (this process included), also when it belongs to another
// user; false for ids of no process and ids of 0 or less.
bool ProcessAlive(std::int64_t APid);

}  // namespace kiren::op
