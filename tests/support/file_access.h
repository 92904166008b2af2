// Who may read and write a test's file, set the same way on every system.
#pragma once

#include <string>

namespace kiren::test {

// Gives the file APath the access the Unix mode AMode says (0600, 0644, ...): its owner bits
// go to the user, the group's and others' to everyone else. False when the system refuses.
bool SetFileMode(const std::string& APath, unsigned AMode);

}  // namespace kiren::test
