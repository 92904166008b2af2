// Texts are UTF-8 in memory and the programs write them as they are. A terminal on Linux takes
// UTF-8; a Windows console shows every byte in its own output code page (866 on a Russian
// system), where UTF-8 Cyrillic would come out garbled.
#pragma once

namespace kiren {

// While it lives, the program's console (when it has one) shows UTF-8; the console's own code
// page comes back when it ends. Output to files and pipes is UTF-8 anyway. Nothing to do on
// Linux.
class TUtf8Console {
 public:
  TUtf8Console();
  ~TUtf8Console();
  TUtf8Console(const TUtf8Console&) = delete;
  TUtf8Console& operator=(const TUtf8Console&) = delete;

 private:
  // The console's code page before, on Windows; 0: nothing was changed.
  [[maybe_unused]] unsigned FSavedCodePage = 0;
};

}  // namespace kiren
