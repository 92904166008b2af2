// What the window says when a connection ends without the operator closing it.
#pragma once

#include <string>
#include <vector>

#include "serial/dev_ports.h"
#include "worker/th.h"

namespace kiren {

struct TConnectionEnd {
  TEndReason Reason = TEndReason::Requested;
  std::string Port;                  // the port name as the operator chose it
  std::string PortError;             // the port's error text (TTh::PortErrorStr)
  int VersionError = 0;              // result of the version query, for NoVersion
  std::vector<TPortHolder> Holders;  // the programs holding a busy port, when known
};

// No port was chosen: the port list is empty because no reader is plugged in.
inline const std::string kNoReaderText =
    "Считыватель не найден: подключите считыватель к USB-порту компьютера и выберите его порт "
    "в списке «COM-порт»";

// One line for the status bar; empty for a close the operator asked for.
std::string ConnectionEndText(const TConnectionEnd& AEnd);

}  // namespace kiren
