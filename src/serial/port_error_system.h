// What the shared part of the port's error model (port_error.cpp) asks of the system's file
// (port_error_<system>.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "serial/port_error.h"

namespace kiren::port_error_system {

// The system's error code that stands for a condition the port finds by itself, with no call
// failing: Gone, Busy and TimedOut; for any other condition the code of an invalid parameter.
std::uint32_t CodeOf(TPortCondition ACondition);

// The system's text for an error code as the system words it (it may end in a line break or
// a full stop); empty when the system has none.
std::string SystemText(std::uint32_t ACode);

}  // namespace kiren::port_error_system
