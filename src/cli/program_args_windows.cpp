#include "cli/program_args.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "base/wide_text.h"

namespace kiren::cli {

// CommandLineToArgvW splits the line by the same rules as the C runtime's argv; should it fail,
// argv is what there is.
std::vector<std::string> ProgramArguments(int AArgc, char** AArgv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(AArgv + 1, AArgv + AArgc);
  std::vector<std::string> words;
  for (int i = 1; i < count; ++i)
    words.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace kiren::cli
