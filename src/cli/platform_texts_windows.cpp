// The user's files live in %LOCALAPPDATA%\kiren, whose access list (inherited from the user's
// profile) gives them to the user alone; a keys file is read only when its owner and access
// list keep it so, which a file made there has without further steps.
#include "cli/platform_texts.h"

namespace kiren::cli::platform_texts {

const char* const kPortExamples = "COM3, COM5";

const char* const kJournalOptionHelp =
    "файл журнала выдачи вместо обычного (journal.sqlite3 рядом с программой или в "
    "%LOCALAPPDATA%\\kiren\\)";

const char* const kSettingsOptionHelp =
    "settings.ini, раздел [Journal] которого выбирает журнал, если не заданы --journal и "
    "--register (по умолчанию рядом с программой или в %LOCALAPPDATA%\\kiren\\)";

const char* const kKeysFileRule =
    "файл --keys-file ФАЙЛ — доступный только владельцу (в папке его профиля, например\n"
    "%LOCALAPPDATA%\\kiren), не ссылка, по строке имя=значение\n";

const char* const kJournalPlace =
    "(journal.sqlite3 рядом с программой или в %LOCALAPPDATA%\\kiren\\, либо журнал,\n";

const char* const kCommandLineSeenIn = "диспетчер задач, командная строка процесса";

}  // namespace kiren::cli::platform_texts
