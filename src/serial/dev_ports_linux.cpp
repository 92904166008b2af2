// Serial device nodes under /dev and their holders under /proc.
#include "serial/dev_ports.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kiren {

namespace {

// True only when at least one character follows AFrom and all of them are digits: "ttyS" with
// AFrom 4 gives false.
bool AllDigits(const std::string& AText, std::size_t AFrom = 0) {
  return AText.size() > AFrom && AText.find_first_not_of("0123456789", AFrom) == std::string::npos;
}

// AOk tells whether the directory could be opened; the names include "." and ".." as readdir
// returns them.
std::vector<std::string> DirNames(const std::string& APath, bool& AOk) {
  std::vector<std::string> Names;
  DIR* Dir = opendir(APath.c_str());
  AOk = Dir != nullptr;
  if (Dir == nullptr)
    return Names;
  while (const dirent* Entry = readdir(Dir))
    Names.emplace_back(Entry->d_name);
  closedir(Dir);
  return Names;
}

// True when the node behind APath is the character device ADevice.
bool IsDevice(const std::string& APath, dev_t ADevice) {
  struct stat St {};
  return stat(APath.c_str(), &St) == 0 && S_ISCHR(St.st_mode) && St.st_rdev == ADevice;
}

std::string ProgramName(const std::string& AProcDir) {
  std::ifstream In(AProcDir + "/comm");
  std::string Name;
  std::getline(In, Name);
  return Name;
}

}  // namespace

bool ListDevPorts(std::string& APorts, const std::string& ADevRoot) {
  APorts.clear();
  bool Ok = false;
  std::vector<std::string> Names;
  // A name counts only when a prefix is followed by digits alone: "ttyUSB0" counts, "ttyS" and
  // "ttyUSB0a" do not.
  for (const std::string& Name : DirNames(ADevRoot, Ok)) {
    for (const char* Prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
      const std::size_t Len = std::strlen(Prefix);
      if (Name.compare(0, Len, Prefix) == 0 && AllDigits(Name, Len))
        Names.push_back(Name);
    }
  }
  // An unreadable ADevRoot gives false with APorts left empty.
  if (!Ok)
    return false;
  std::sort(Names.begin(), Names.end());  // a fixed order for equal numbers
  TPortArray Ports;
  for (auto& N : Names)
    Ports.push_back({N, 0});
  // Text order first, then a stable sort by number: ttyACM1, ttyS1 and ttyUSB1 all get 1 and stay
  // in text order. Each name ends with "\r\n".
  SortPorts(Ports);
  for (const auto& P : Ports)
    APorts += P.name + "\r\n";
  return true;
}

// Lists each process under AProcRoot with a descriptor on the same character device, matched by
// device number so any path to the node counts, with its pid and comm text, sorted by pid. A path
// that is not a character device gives none; unreadable fd directories are skipped.
std::vector<TPortHolder> PortHolders(const std::string& ADevicePath, const std::string& AProcRoot) {
  std::vector<TPortHolder> Holders;
  struct stat Dev {};
  if (stat(ADevicePath.c_str(), &Dev) != 0 || !S_ISCHR(Dev.st_mode))
    return Holders;
  bool Ok = false;
  for (const std::string& Pid : DirNames(AProcRoot, Ok)) {
    if (!AllDigits(Pid))
      continue;
    const std::string ProcDir = AProcRoot + "/" + Pid;
    bool FdsReadable = false;
    for (const std::string& Fd : DirNames(ProcDir + "/fd", FdsReadable)) {
      if (!AllDigits(Fd) || !IsDevice(ProcDir + "/fd/" + Fd, Dev.st_rdev))
        continue;
      Holders.push_back(
          {static_cast<int>(std::strtol(Pid.c_str(), nullptr, 10)), ProgramName(ProcDir)});
      // One match is enough, so a process holding several descriptors on the port is named once.
      break;
    }
  }
  std::sort(Holders.begin(), Holders.end(),
            [](const TPortHolder& A, const TPortHolder& B) { return A.Pid < B.Pid; });
  return Holders;
}

}  // namespace kiren
