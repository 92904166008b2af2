/*
 * Finds the program's folder from the module path Windows reports, growing the buffer until the
 * name fits, falling back to the current folder, and turning backslashes into '/'.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/wide_text.h"
#include "logging/executable_dir.h"

namespace kiren {

namespace {

std::string WithForwardSlashes(std::string APath) {
  std::replace(APath.begin(), APath.end(), '\\', '/');
  return APath;
}

}  // namespace

std::string ExecutableDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      break;
    // A result equal to the buffer size means the name was cut, so only a smaller one is complete.
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      const auto slash = path.find_last_of(L"\\/");
      if (slash != std::wstring::npos)
        return WithForwardSlashes(WideToUtf8(path.substr(0, slash)));
      break;
    }
    buf.resize(buf.size() * 2);  // a long path: the name was cut
  }
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n == 0 || ::GetCurrentDirectoryW(n, cwd.data()) == 0)
    return "./";
  // The first call's count includes the terminating null, which this drops.
  cwd.resize(n - 1);
  return WithForwardSlashes(WideToUtf8(cwd));
}

}  // namespace kiren
