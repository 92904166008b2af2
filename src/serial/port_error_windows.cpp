// What Windows error codes mean to the port, and their texts from the system's message table.
#include <windows.h>

#include "serial/port_error.h"
#include "serial/win32_text.h"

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

TPortError PortError(TPortCondition ACondition) {
  switch (ACondition) {
    case TPortCondition::None:
      return {};
    case TPortCondition::NotFound:
      return {ACondition, kErrPortNotFound};
    case TPortCondition::Closed:
      return {ACondition, kErrPortClosed};
    case TPortCondition::Gone:
      return {ACondition, ERROR_DEVICE_REMOVED};
    case TPortCondition::Busy:
      return {ACondition, ERROR_ACCESS_DENIED};
    case TPortCondition::TimedOut:
      return {ACondition, ERROR_TIMEOUT};
    case TPortCondition::Other:
      break;
  }
  return {ACondition, ERROR_INVALID_PARAMETER};
}

std::string ComErrorText(std::uint32_t ACode) {
  if (ACode == kErrPortNotFound)
    return "COM-порт не найден";
  if (ACode == kErrPortClosed)
    return "COM-порт закрыт";
  wchar_t Buf[512] = {};
  const DWORD N =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ACode, 0,
                     Buf, static_cast<DWORD>(sizeof Buf / sizeof Buf[0]), nullptr);
  std::string Text = N > 0 ? win32::Narrow(Buf, N) : "Unknown error " + std::to_string(ACode);
  while (!Text.empty() &&
         (Text.back() == ' ' || Text.back() == '\r' || Text.back() == '\n' || Text.back() == '.'))
    Text.pop_back();
  return Text;
}

}  // namespace kiren
