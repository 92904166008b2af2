#include "cli/program_args.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace kiren::cli {

namespace {

std::string Utf8(const wchar_t* AText) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, AText, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1)
    return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace

// CommandLineToArgvW splits the line by the same rules as the C runtime's argv; should it fail,
// argv is what there is.
std::vector<std::string> ProgramArguments(int AArgc, char** AArgv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(AArgv + 1, AArgv + AArgc);
  std::vector<std::string> words;
  for (int i = 1; i < count; ++i)
    words.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace kiren::cli
