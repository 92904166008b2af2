// The port's error model where it is the same on every system: its own codes and the texts
// as LastErrorStr shows them.
#include "serial/port_error.h"

#include "serial/port_error_system.h"

namespace kiren {

TPortError PortError(TPortCondition ACondition) {
  switch (ACondition) {
    case TPortCondition::None:
      return {};
    case TPortCondition::NotFound:
      return {ACondition, kErrPortNotFound};
    case TPortCondition::Closed:
      return {ACondition, kErrPortClosed};
    default:
      return {ACondition, port_error_system::CodeOf(ACondition)};
  }
}

// The system's text without the line break and the full stop it may end with, like a C
// library's errno text.
std::string ComErrorText(std::uint32_t ACode) {
  if (ACode == kErrPortNotFound)
    return "COM-порт не найден";
  if (ACode == kErrPortClosed)
    return "COM-порт закрыт";
  std::string Text = port_error_system::SystemText(ACode);
  while (!Text.empty() &&
         (Text.back() == ' ' || Text.back() == '\r' || Text.back() == '\n' || Text.back() == '.'))
    Text.pop_back();
  return Text.empty() ? "Unknown error " + std::to_string(ACode) : Text;
}

}  // namespace kiren
