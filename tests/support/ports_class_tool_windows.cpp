// kiren-ports-class.exe: registers a device of the Ports setup class in the Wine prefix it runs
// in, as a driver's setup program does, or removes such devices again. So the window and
// kiren-cli list a reader on a COM port mapped to kiren-sim (scripts/windows screenshot).
//
//   kiren-ports-class.exe add HARDWARE_ID FRIENDLY_NAME PORT_NAME DESCRIPTION
//   kiren-ports-class.exe remove DESCRIPTION
//
// "add" removes the devices described DESCRIPTION first, so a run that did not clean up leaves
// no second device behind. Exit status 0 on success, 1 when SetupDi refused, 2 on bad usage.
#include <windows.h>
// shellapi.h after windows.h: it needs its types.
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "support/ports_class_windows.h"

namespace {

std::vector<std::wstring> Arguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; list != nullptr && i < count; ++i)
    args.emplace_back(list[i]);
  LocalFree(list);
  return args;
}

int Usage() {
  std::fputs(
      "usage: kiren-ports-class.exe add HARDWARE_ID FRIENDLY_NAME PORT_NAME DESCRIPTION\n"
      "       kiren-ports-class.exe remove DESCRIPTION\n",
      stderr);
  return 2;
}

}  // namespace

int main() {
  const std::vector<std::wstring> args = Arguments();
  try {
    if (args.size() == 5 && args[0] == L"add") {
      kiren::test::RemovePortsClassDevices(args[4]);
      kiren::test::RegisterPortsClassDevice(args[1], args[2], args[3], args[4]);
      return 0;
    }
    if (args.size() == 2 && args[0] == L"remove") {
      kiren::test::RemovePortsClassDevices(args[1]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kiren-ports-class: %s\n", e.what());
    return 1;
  }
  return Usage();
}
