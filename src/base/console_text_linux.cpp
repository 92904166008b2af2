/*
 * The Linux console needs no change, so both do nothing.
 */
#include "base/console_text.h"

namespace kiren {

TUtf8Console::TUtf8Console() = default;

TUtf8Console::~TUtf8Console() = default;

}  // namespace kiren
