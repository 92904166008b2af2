// What Windows error codes mean to the port, and their texts from the system's message table.
#include <windows.h>

#include "base/wide_text.h"
#include "serial/port_error.h"
#include "serial/port_error_system.h"

namespace kiren {

namespace {

TPortCondition ConditionOf(DWORD AError, bool AWhileOpen) {
  switch (AError) {
    case ERROR_SUCCESS:
      return TPortCondition::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return AWhileOpen ? TPortCondition::Other : TPortCondition::NotFound;
    case ERROR_INVALID_HANDLE:
      return TPortCondition::Closed;
    // A USB serial driver whose device was pulled fails every call on the open handle with
    // one of these; while opening they say the device node exists but nothing answers.
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return AWhileOpen ? TPortCondition::Gone : TPortCondition::NotFound;
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_IO_DEVICE:
      return TPortCondition::Gone;
    // Opening a port that another program holds is refused as access denied; on an open
    // handle the same code comes from a device that has been unplugged.
    case ERROR_ACCESS_DENIED:
      return AWhileOpen ? TPortCondition::Gone : TPortCondition::Busy;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return TPortCondition::Busy;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
      return TPortCondition::TimedOut;
    default:
      return TPortCondition::Other;
  }
}

}  // namespace

TPortError PortErrorOf(int AError, bool AWhileOpen) {
  const TPortCondition Condition = ConditionOf(static_cast<DWORD>(AError), AWhileOpen);
  return {Condition, Condition == TPortCondition::NotFound ? kErrPortNotFound
                                                           : static_cast<std::uint32_t>(AError)};
}

namespace port_error_system {

std::uint32_t CodeOf(TPortCondition ACondition) {
  switch (ACondition) {
    case TPortCondition::Gone:
      return ERROR_DEVICE_REMOVED;
    case TPortCondition::Busy:
      return ERROR_ACCESS_DENIED;
    case TPortCondition::TimedOut:
      return ERROR_TIMEOUT;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

std::string SystemText(std::uint32_t ACode) {
  return WinSystemMessage(ACode);
}

}  // namespace port_error_system

}  // namespace kiren
