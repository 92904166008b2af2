// Whether the debug log hides keys, from [Log] of settings.ini and kiren-cli's --log-keys, and
// what the operator is told about it. The window and kiren-cli apply it the same way.
#pragma once

#include <string>
#include <vector>

#include "operator/log_settings.h"

namespace kiren::op {

// Keys go to the debug log in clear only when [Log] says MaskKeys=0 or AKeysInClear
// (--log-keys) asks for it. Switches the debug log accordingly and returns the lines for the
// operator, one each: the values of [Log] that could not be read, then the warning that keys
// are logged in clear (when they are).
std::vector<std::string> ApplyLogKeySettings(const TLogSettings& ASettings, bool AKeysInClear);

}  // namespace kiren::op
