// Ctrl+C and the system's request to stop set gInterrupted: the command under way then stops at
// its next step, restores what it changed (the terminal's echo, an open card operation's
// journal row) and exits as interrupted, rather than being killed in the middle.
#pragma once

namespace kiren::cli {

// Installs the hook; called once, first thing in main. Also keeps a closed output pipe from
// killing the program: writing to it fails instead.
void InstallInterruptHook();

}  // namespace kiren::cli
