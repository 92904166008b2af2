/*
 * Win32 text boundary: UTF-8 and UTF-16 convert with two calls each, one measuring the result and
 * one filling it, and error codes become trimmed system texts or the nearest errno value.
 */
#include <windows.h>

#include <cerrno>

#include "base/wide_text.h"

namespace kiren {

std::wstring Utf8ToWide(std::string_view AText) {
  if (AText.empty())
    return {};
  // The explicit length converts embedded NULs too and adds no terminator.
  const int size = static_cast<int>(AText.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), size, nullptr, 0);
  // When measuring fails n is 0 and the result is empty.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), size, out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view AText) {
  if (AText.empty())
    return {};
  const int size = static_cast<int>(AText.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string WideToUtf8UpToNul(const wchar_t* AText, std::size_t ALength) {
  std::size_t length = 0;
  // Stops at the first NUL or at ALength, whichever comes first, so a buffer without a NUL is read
  // no further than ALength.
  while (length < ALength && AText[length] != L'\0')
    ++length;
  return WideToUtf8(std::wstring_view(AText, length));
}

std::string WinSystemMessage(unsigned long AError) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer, freed below with LocalFree; IGNORE_INSERTS leaves %1-style
  // inserts as they are since no arguments are passed.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, AError, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf ? std::wstring(buf, n) : std::wstring();
  if (buf)
    ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return WideToUtf8(text);
}

std::string WinErrorText(unsigned long AError) {
  std::string text = WinSystemMessage(AError);
  // "Text.\r\n" loses "\r\n" in WinSystemMessage and the full stop here, giving "Text".
  while (!text.empty() && (text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (text.empty())
    return "ошибка " + std::to_string(AError);
  return text;
}

int ErrnoOf(unsigned long AError) {
  switch (AError) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
      return ELOOP;
    default:
      // Every code not listed maps to EIO.
      return EIO;
  }
}

}  // namespace kiren
