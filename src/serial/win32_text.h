// UTF-8 and UTF-16 at the boundary of the Windows calls of the serial layer (Windows only).
#pragma once

#include <windows.h>

#include <string>

namespace kiren::win32 {

inline std::wstring Widen(const std::string& AText) {
  if (AText.empty())
    return {};
  const int N =
      MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring W(static_cast<std::size_t>(N > 0 ? N : 0), L'\0');
  if (N > 0)
    MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), W.data(), N);
  return W;
}

inline std::string Narrow(const wchar_t* AText, std::size_t ALength) {
  if (ALength == 0)
    return {};
  const int N = WideCharToMultiByte(CP_UTF8, 0, AText, static_cast<int>(ALength), nullptr, 0,
                                    nullptr, nullptr);
  std::string S(static_cast<std::size_t>(N > 0 ? N : 0), '\0');
  if (N > 0)
    WideCharToMultiByte(CP_UTF8, 0, AText, static_cast<int>(ALength), S.data(), N, nullptr,
                        nullptr);
  return S;
}

// The text up to its first NUL, at most ALength characters.
inline std::string NarrowToNul(const wchar_t* AText, std::size_t ALength) {
  std::size_t L = 0;
  while (L < ALength && AText[L] != L'\0')
    ++L;
  return Narrow(AText, L);
}

}  // namespace kiren::win32
