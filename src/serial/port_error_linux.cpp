/*
 * Gives errno values from the tty layer their meaning for the port, the reverse for conditions the
 * port finds by itself, and errno texts through strerror_r. PortErrorOf takes the condition from
 * ConditionOf, where AWhileOpen decides between Gone and NotFound, and then sets the code.
 */
#include "serial/port_error.h"
#include "serial/port_error_system.h"

#include <cerrno>
#include <cstring>

namespace kiren {

namespace {

TPortCondition ConditionOf(int AErrno, bool AWhileOpen) {
  switch (AErrno) {
    case 0:
      return TPortCondition::None;
    case EIO:
      return TPortCondition::Gone;
    case ENODEV:
    case ENXIO:
      return AWhileOpen ? TPortCondition::Gone : TPortCondition::NotFound;
    case ENOENT:
      return AWhileOpen ? TPortCondition::Other : TPortCondition::NotFound;
    case EBUSY:
      return TPortCondition::Busy;
    case ETIMEDOUT:
      return TPortCondition::TimedOut;
    default:
      return TPortCondition::Other;
  }
}

// strerror_r comes in a GNU and an XSI flavour; both are handled here.
[[maybe_unused]] const char* ErrnoText(const char* AGnu, char*) {
  return AGnu;
}
[[maybe_unused]] const char* ErrnoText(int AXsi, char* ABuf) {
  return AXsi == 0 ? ABuf : "";
}

}  // namespace

TPortError PortErrorOf(int AErrno, bool AWhileOpen) {
  const TPortCondition Condition = ConditionOf(AErrno, AWhileOpen);
  // ENXIO reads as 2 even on an open port, where its condition is Gone, because its own number
  // equals the port's closed code 6.
  const bool ReadsAsNotFound = Condition == TPortCondition::NotFound || AErrno == ENXIO;
  return {Condition, ReadsAsNotFound ? kErrPortNotFound : static_cast<std::uint32_t>(AErrno)};
}

namespace port_error_system {

std::uint32_t CodeOf(TPortCondition ACondition) {
  switch (ACondition) {
    case TPortCondition::Gone:
      return EIO;
    case TPortCondition::Busy:
      return EBUSY;
    case TPortCondition::TimedOut:
      return ETIMEDOUT;
    default:
      return EINVAL;
  }
}

std::string SystemText(std::uint32_t ACode) {
  char Buf[256] = {};
  // Overload resolution on strerror_r's return type picks the matching ErrnoText; the XSI flavour
  // gives empty text when the call fails.
  return ErrnoText(strerror_r(static_cast<int>(ACode), Buf, sizeof Buf), Buf);
}

}  // namespace port_error_system

}  // namespace kiren
