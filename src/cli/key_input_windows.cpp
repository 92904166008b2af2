#include "cli/key_input.h"

#include <windows.h>

#include "base/secure_wipe.h"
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

// The file is opened without following a link or junction in its place and checked on the
// open handle. Who else may read it is decided by its access list, which it inherits from its
// folder: under the user's profile that is the user alone.
std::string ReadOwnKeysFile(const std::string& APath, std::size_t AMaxSize, std::string& AProblem) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is refused as not a file.
  HANDLE file =
      CreateFileW(Utf8ToWide(APath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    AProblem = WinErrorText(GetLastError());
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::string problem;
  if (!GetFileInformationByHandle(file, &info))
    problem = WinErrorText(GetLastError());
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    problem = "символическая ссылка не принимается, укажите сам файл";
  else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
           GetFileType(file) != FILE_TYPE_DISK)
    problem = "не обычный файл";
  else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > AMaxSize)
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
