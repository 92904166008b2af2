/*
 * Turns the reason a connection ended into one status-bar line. A close the operator asked for
 * gives an empty line, and a connection with no port chosen gives the no-reader text. Every other
 * case gives a sentence that names the port; for a busy port it also lists the programs holding
 * it, when they are known.
 */
#include "ui/connection_end.h"

#include "protocol/protocol.h"

namespace kiren {

namespace {

// Joins the holders with ", ", and a holder without a name shows as "?"; for example {"minicom",
// 812} and {"", 90} give "minicom (PID 812), ? (PID 90)".
std::string HoldersText(const std::vector<TPortHolder>& AHolders) {
  std::string Text;
  for (const TPortHolder& H : AHolders) {
    if (!Text.empty())
      Text += ", ";
    Text += (H.Name.empty() ? std::string("?") : H.Name) + " (PID " + std::to_string(H.Pid) + ")";
  }
  return Text;
}

}  // namespace

std::string ConnectionEndText(const TConnectionEnd& AEnd) {
  // An empty port means no reader could be chosen, but a requested close still yields an empty
  // line even then.
  if (AEnd.Port.empty() && AEnd.Reason != TEndReason::Requested)
    return kNoReaderText;
  const std::string Port = "Порт " + AEnd.Port;
  switch (AEnd.Reason) {
    case TEndReason::Requested:
      return {};
    case TEndReason::PortBusy:
      if (AEnd.Holders.empty())
        return Port + " занят другой программой";
      // One holder gets the singular wording and several get the plural one, followed by the
      // joined list.
      return Port + (AEnd.Holders.size() == 1 ? " занят программой " : " заняли программы ") +
             HoldersText(AEnd.Holders);
    case TEndReason::PortNotFound:
      return Port + " не найден";
    case TEndReason::PortFailed:
      return Port + " не открывается: " + AEnd.PortError;
    case TEndReason::DeviceGone:
      return "Считыватель отключён (" + Port + ")";
    case TEndReason::NoVersion:
      // A timeout gets its own sentence; any other result code is printed as a number.
      if (AEnd.VersionError == kResTimeout)
        return "Считыватель не ответил на запрос версии (" + Port + ")";
      return "Запрос версии не выполнен, ошибка " + std::to_string(AEnd.VersionError) + " (" +
             Port + ")";
    case TEndReason::Failure:
      break;
  }
  // Failure, and any reason value the switch does not return for, ends here with the generic text.
  return "Связь со считывателем прервана из-за ошибки (" + Port + ")";
}

}  // namespace kiren
