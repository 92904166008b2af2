#include <windows.h>

#include <cstdlib>

#include "base/user_name.h"
#include "base/wide_text.h"

namespace kiren {

// The name GetUserNameW gives, then USERNAME when not empty, else "?".
std::string LoginName() {
  wchar_t name[257] = {};  // UNLEN + 1
  DWORD size = sizeof name / sizeof name[0];
  // A size of 1 would count only the closing zero, an empty name, which falls through.
  if (::GetUserNameW(name, &size) && size > 1)
    return WideToUtf8(std::wstring(name, size - 1));  // size counts the closing zero
  if (const wchar_t* value = ::_wgetenv(L"USERNAME"); value != nullptr && *value != L'\0')
    return WideToUtf8(value);
  return "?";
}

}  // namespace kiren
