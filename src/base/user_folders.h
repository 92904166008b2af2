// The system's side of user_files.h: where the user's own folders are.
#pragma once

#include <string>

#include "base/user_files.h"

namespace kiren {

// The user's base folder of the family AFolder as the system and the environment give it.
std::string SystemUserBaseDir(TUserFolder AFolder);

}  // namespace kiren
