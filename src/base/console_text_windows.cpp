#include <windows.h>

#include "base/console_text.h"

namespace kiren {

// The code page belongs to the console, which the program shares with the shell that started
// it: it is set back when the program is done, so the shell's own output is not changed.
// A program with no console gets 0 for its code page and changes nothing; one whose output
// goes to a file while it has a console changes the console's for its own time, harmlessly.
TUtf8Console::TUtf8Console() {
  const UINT current = ::GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
    FSavedCodePage = current;
}

TUtf8Console::~TUtf8Console() {
  if (FSavedCodePage != 0)
    ::SetConsoleOutputCP(FSavedCodePage);
}

}  // namespace kiren
