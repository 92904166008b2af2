#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "base/wide_text.h"
#include "temp_dir.h"

namespace kiren::test {

// Under GetTempPathW, a name from the process, the time and a counter; CreateDirectoryW fails
// on a name that is taken, so the folder is new.
std::string MakeTempDir(const std::string& APrefix) {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH)
    throw std::runtime_error("no temporary folder");
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring name = std::wstring(base, n) + Utf8ToWide(APrefix) + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount() + counter++);
    if (::CreateDirectoryW(name.c_str(), nullptr)) {
      std::string path = WideToUtf8(name);
      std::replace(path.begin(), path.end(), '\\', '/');
      return path;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  throw std::runtime_error("cannot create a temporary folder under " +
                           WideToUtf8(std::wstring(base, n)));
}

}  // namespace kiren::test
