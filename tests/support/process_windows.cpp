#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <thread>

#include "base/wide_text.h"
#include "process.h"

namespace kiren::test {

namespace {

// Paths the cross build hands over are Linux paths ("/work/build/x.exe"); Wine maps the Linux
// root as drive Z:.
std::wstring WindowsPath(const std::string& APath) {
  std::wstring path = Utf8ToWide(APath);
  if (!path.empty() && path[0] == L'/') {
    for (auto& c : path)
      if (c == L'/')
        c = L'\\';
    path = L"Z:" + path;
  }
  return path;
}

// One argument quoted for the command line, as the C runtime's argument parser reads it back.
std::wstring Quoted(const std::wstring& AArg) {
  if (!AArg.empty() && AArg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return AArg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : AArg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring UpperName(const std::wstring& AEntry) {
  // Entries like "=C:=C:\dir" (a drive's folder) have their name after the first "=".
  const auto eq = AEntry.find(L'=', 1);
  std::wstring name = AEntry.substr(0, eq);
  for (auto& c : name)
    c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// The environment block: AEnv and the inherited entries whose names AEnv does not set (names
// compare without case, as Windows does).
std::wstring EnvironmentBlock(const std::vector<std::string>& AEnv) {
  std::vector<std::wstring> added;
  std::vector<std::wstring> names;
  for (const auto& e : AEnv) {
    added.push_back(Utf8ToWide(e));
    names.push_back(UpperName(added.back()));
  }
  std::wstring block;
  if (wchar_t* inherited = GetEnvironmentStringsW()) {
    for (const wchar_t* e = inherited; *e != L'\0'; e += wcslen(e) + 1) {
      const std::wstring entry = e;
      bool overridden = false;
      for (const auto& n : names)
        overridden = overridden || UpperName(entry) == n;
      if (!overridden)
        block += entry + L'\0';
    }
    FreeEnvironmentStringsW(inherited);
  }
  for (const auto& e : added)
    block += e + L'\0';
  block += L'\0';
  return block;
}

HANDLE AsHandle(void* AHandle) {
  return static_cast<HANDLE>(AHandle);
}

void CloseIf(void*& AHandle) {
  if (AHandle != nullptr)
    CloseHandle(AsHandle(AHandle));
  AHandle = nullptr;
}

// The children of this process belong to one job that ends them when this process ends, however
// it ends (a crashed or killed test leaves no programs behind; the relay's end also ends its
// sim). Null when the system offers no such job.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (h != nullptr &&
        !SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(h);
      h = nullptr;
    }
    return h;
  }();
  return job;
}

// A process group of its own, so a Ctrl+Break event (Signal(SIGINT)) reaches only the child.
// Wine now and then refuses a start with ERROR_INTERNAL_ERROR while many programs start in its
// prefix at once, which Windows does not give for a program that is there: a few more tries
// tell that from a program that cannot start.
BOOL StartProcess(const std::wstring& AProgram, std::wstring& ACommandLine,
                  std::wstring& AEnvironment, STARTUPINFOW& AStartup, PROCESS_INFORMATION& AInfo) {
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(AProgram.c_str(), ACommandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                       AEnvironment.data(), nullptr, &AStartup, &AInfo))
      return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kTries)
      return FALSE;
    Sleep(100 * attempt);
  }
}

}  // namespace

TProcess::TProcess(const std::vector<std::string>& AArgv, const std::vector<std::string>& AEnv,
                   const std::string& AStderrPath) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    throw std::runtime_error("CreatePipe failed");
  }
  // Our ends stay with us.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  FStdin = inWrite;
  FStdout = outRead;
  const HANDLE err =
      CreateFileW(AStderrPath.empty() ? L"NUL" : WindowsPath(AStderrPath).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);

  std::wstring commandLine;
  for (std::size_t i = 0; i < AArgv.size(); ++i) {
    if (i > 0)
      commandLine += L' ';
    commandLine += Quoted(i == 0 ? WindowsPath(AArgv[i]) : Utf8ToWide(AArgv[i]));
  }
  std::wstring environment = EnvironmentBlock(AEnv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const BOOL ok = !AArgv.empty() &&
                  StartProcess(WindowsPath(AArgv[0]), commandLine, environment, startup, info);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (err != INVALID_HANDLE_VALUE)
    CloseHandle(err);
  if (!ok) {
    const DWORD error = GetLastError();
    CloseIf(FStdin);
    CloseIf(FStdout);
    throw std::runtime_error("cannot start " + (AArgv.empty() ? std::string() : AArgv[0]) +
                             " (error " + std::to_string(error) + ")");
  }
  // In the job before it runs a single instruction.
  if (ChildrenJob() != nullptr)
    AssignProcessToJobObject(ChildrenJob(), info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  FHandle = info.hProcess;
  FPid = static_cast<pid_t>(info.dwProcessId);
}

TProcess::~TProcess() {
  CloseStdin();
  if (!Wait(std::chrono::seconds(3))) {
    Signal(SIGTERM);
    Wait(std::chrono::seconds(10));
  }
  CloseIf(FStdout);
  CloseIf(FHandle);
}

void TProcess::Write(const std::string& AText) {
  if (FStdin == nullptr)
    return;
  const char* data = AText.data();
  std::size_t left = AText.size();
  while (left > 0) {
    DWORD done = 0;
    if (!WriteFile(AsHandle(FStdin), data, static_cast<DWORD>(left), &done, nullptr))
      throw std::runtime_error("write to child failed");
    data += done;
    left -= done;
  }
}

void TProcess::CloseStdin() {
  CloseIf(FStdin);
}

// Anonymous pipes have no waiting with a timeout: PeekNamedPipe tells what is there.
bool TProcess::ReadSome(int ATimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    if (FStdout == nullptr)
      return false;
    DWORD available = 0;
    if (!PeekNamedPipe(AsHandle(FStdout), nullptr, 0, nullptr, &available, nullptr)) {
      CloseIf(FStdout);  // broken pipe: the child and whoever inherited its stdout have ended
      if (FPendingCr)
        FOutput += '\r';
      FPendingCr = false;
      return false;
    }
    if (available > 0) {
      char buf[4096];
      DWORD n = 0;
      if (!ReadFile(AsHandle(FStdout), buf, available < sizeof buf ? available : sizeof buf, &n,
                    nullptr) ||
          n == 0) {
        CloseIf(FStdout);
        return false;
      }
      // Read as text, as the C runtime reads it: "\r\n" is "\n" (a "\r" at a chunk's end
      // waits for the next chunk).
      if (FPendingCr && buf[0] != '\n')
        FOutput += '\r';
      FPendingCr = false;
      for (DWORD i = 0; i < n; ++i) {
        if (buf[i] == '\r' && i + 1 == n)
          FPendingCr = true;
        else if (!(buf[i] == '\r' && buf[i + 1] == '\n'))
          FOutput += buf[i];
      }
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool TProcess::OutputOpen() const {
  return FStdout != nullptr;
}

bool TProcess::Signal(int ASignal) {
  if (FStatus || FHandle == nullptr)
    return true;
  if (ASignal == SIGINT)
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(FPid)) != FALSE;
  return TerminateProcess(AsHandle(FHandle), static_cast<UINT>(128 + ASignal)) != FALSE;
}

std::optional<int> TProcess::Wait(std::chrono::milliseconds ATimeout) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  while (!FStatus) {
    ReadSome(0);  // a full pipe must not hold the child up
    if (WaitForSingleObject(AsHandle(FHandle), 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(AsHandle(FHandle), &code);
      FStatus = static_cast<int>(code);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return FStatus;
}

std::string CoreFileLimit(pid_t) {
  return {};
}

}  // namespace kiren::test
