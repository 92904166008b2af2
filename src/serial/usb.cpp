// Port discovery, the parts every system shares: the reader's filter and the port named in
// a friendly name. The device enumeration itself is in usb_<system>.cpp.
#include "serial/usb.h"

#include "base/text_utils.h"

namespace kiren {

bool HardwareIdMatches(const std::string& AHardwareID, const std::string& APidVid) {
  return UpperCase(AHardwareID).find(APidVid) != std::string::npos;
}

std::string PortFromFriendlyName(const std::string& AFriendlyName) {
  const std::size_t L = AFriendlyName.size();
  if (L == 0 || AFriendlyName.back() != ')')
    return {};
  // Positions counted from 1: look for "(" from L - 1 down to 2.
  for (std::size_t Pos = L - 1; Pos >= 2; --Pos) {
    if (AFriendlyName[Pos - 1] == '(')
      return AFriendlyName.substr(Pos, L - 1 - Pos);
  }
  return L >= 2 ? AFriendlyName.substr(1, L - 2) : std::string();
}

}  // namespace kiren
