#include <unistd.h>

#include "base/host_name.h"

namespace kiren {

std::optional<std::string> HostName() {
  char name[256] = {};
  // gethostname is given one byte less, so the name always ends in a zero.
  if (::gethostname(name, sizeof name - 1) != 0)
    return std::nullopt;
  return name;
}

}  // namespace kiren
