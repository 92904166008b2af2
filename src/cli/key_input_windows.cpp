#include "cli/key_input.h"

#include <windows.h>

#include "base/file_no_follow.h"
#include "base/object_access.h"
#include "base/secure_wipe.h"
#include "base/user_name.h"
#include "base/wide_text.h"
#include "cli/session.h"

namespace kiren::cli {

namespace {

// How often a wait for standard input looks at gInterrupted: the console handler sets it on
// a thread of its own and cannot wake a wait on a pipe.
constexpr DWORD kWaitSliceMs = 50;

HANDLE Stdin() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

bool IsConsole(HANDLE AHandle) {
  DWORD mode = 0;
  return AHandle != nullptr && AHandle != INVALID_HANDLE_VALUE && GetConsoleMode(AHandle, &mode);
}

}  // namespace

bool StdinIsTerminal() {
  return IsConsole(Stdin());
}

// A console's handle is signalled when it has input events; a pipe is looked at with
// PeekNamedPipe (a broken pipe is its end, for ReadFile to find); a disk file is always ready.
bool WaitStdin() {
  const HANDLE input = Stdin();
  const bool console = IsConsole(input);
  while (!gInterrupted) {
    if (console) {
      if (WaitForSingleObject(input, kWaitSliceMs) != WAIT_TIMEOUT)
        break;
      continue;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0)
      break;
    Sleep(kWaitSliceMs);
  }
  return !gInterrupted;
}

// The console, in line mode, hands out a line once Enter is pressed. Ctrl+C ends a console
// read with nothing read; the handler that sets gInterrupted runs on another thread and is
// given a moment, so that the caller sees the interruption rather than the input's end.
TStdinByte ReadStdinByte(char& AByte) {
  const HANDLE input = Stdin();
  DWORD n = 0;
  if (ReadFile(input, &AByte, 1, &n, nullptr) && n == 1)
    return TStdinByte::Read;
  if (IsConsole(input)) {
    for (int i = 0; i < 4 && !gInterrupted; ++i)
      Sleep(kWaitSliceMs);
    if (gInterrupted)
      return TStdinByte::Again;
  }
  return TStdinByte::End;
}

struct TEchoOff::TSaved {
  DWORD Mode = 0;
};

// Line input stays on (the console hands out a whole line) and so does processed input
// (Ctrl+C reaches the handler); only the echo goes.
TEchoOff::TEchoOff() {
  auto saved = std::make_unique<TSaved>();
  const HANDLE input = Stdin();
  if (!GetConsoleMode(input, &saved->Mode))
    return;
  if (!SetConsoleMode(input, saved->Mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
    return;
  FlushConsoleInputBuffer(input);
  FSaved = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (FSaved)
    SetConsoleMode(Stdin(), FSaved->Mode);
}

namespace {

// Why the open keys file AFile is not the user's alone; empty when it is. Others may read it
// when its access list lets them (or has no list); the command that leaves the user alone in
// it is named, as chmod 600 is on other systems.
std::string ForeignAccessProblem(HANDLE AFile, const std::string& APath) {
  switch (ForeignAccess(AFile, TGuarded::ReadingAndWriting)) {
    case TForeignAccess::None:
      return {};
    case TForeignAccess::OtherOwner:
      return "файл принадлежит другому пользователю";
    case TForeignAccess::OthersMayRead:
    case TForeignAccess::OthersMayWrite:
      return "файл доступен другим пользователям; оставьте доступ к нему только себе: icacls \"" +
             APath + "\" /inheritance:r /grant:r \"" + LoginName() + ":F\"";
    case TForeignAccess::Unknown:
      break;
  }
  return "права доступа к файлу не удалось прочитать";
}

}  // namespace

// The file is opened as itself, never through a link or junction in its place, and checked
// on the open handle: its owner and its access list (which under the user's profile it
// inherits from there: the user, the system and the administrators).
std::string ReadOwnKeysFile(const std::string& APath, std::size_t AMaxSize, std::string& AProblem) {
  void* handle = nullptr;
  unsigned long error = 0;
  switch (OpenFileNoFollow(APath, handle, error)) {
    case TOpened::File:
      break;
    case TOpened::Link:
      AProblem = "символическая ссылка не принимается, укажите сам файл";
      return {};
    case TOpened::NotAFile:
      AProblem = "не обычный файл";
      return {};
    case TOpened::Missing:
    case TOpened::Failed:
      AProblem = WinErrorText(error);
      return {};
  }
  const HANDLE file = handle;
  std::string problem = ForeignAccessProblem(file, APath);
  if (LARGE_INTEGER size{}; problem.empty() && !GetFileSizeEx(file, &size))
    problem = WinErrorText(GetLastError());
  else if (problem.empty() && static_cast<unsigned long long>(size.QuadPart) > AMaxSize)
    problem = "слишком большой файл для ключей";
  std::string text;
  while (problem.empty()) {
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      problem = WinErrorText(GetLastError());
      break;
    }
    if (n == 0)
      break;
    text.append(buffer, n);
    SecureWipe(buffer, sizeof buffer);
    if (text.size() > AMaxSize)
      problem = "слишком большой файл для ключей";
  }
  CloseHandle(file);
  if (!problem.empty()) {
    SecureWipe(text);
    AProblem = problem;
    return {};
  }
  return text;
}

// Other processes read the command line from the process's own copy of it, the buffer
// GetCommandLineW returns, not from argv: the values are overwritten there too, where they
// stand as a whole word (after a blank, '=' or a quote and before a blank, a quote or the
// end). The length of the line stays as it was.
void HideInSystemCommandLine(const std::vector<std::string>& AValues) {
  wchar_t* line = GetCommandLineW();
  if (line == nullptr)
    return;
  const std::wstring_view text(line);
  const auto starts = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'=' || c == L'"'; };
  const auto ends = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"'; };
  for (const std::string& value : AValues) {
    std::wstring wide = Utf8ToWide(value);
    if (wide.empty())
      continue;
    for (std::size_t at = text.find(wide); at != std::wstring_view::npos;
         at = text.find(wide, at + 1)) {
      const std::size_t end = at + wide.size();
      if (at == 0 || !starts(text[at - 1]) || (end < text.size() && !ends(text[end])))
        continue;
      for (std::size_t i = at; i < end; ++i)
        line[i] = L'*';
    }
    SecureWipe(wide.data(), wide.size() * sizeof(wchar_t));
  }
}

}  // namespace kiren::cli
