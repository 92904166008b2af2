#include "ui/is_kiren.h"

namespace kiren {

// A Linux workstation joins a LAN workgroup through Samba, whose configuration names it.
std::string StationWorkgroup(const std::string& ASmbConfPath) {
  return GetWorkgroupName(ASmbConfPath);
}

}  // namespace kiren
