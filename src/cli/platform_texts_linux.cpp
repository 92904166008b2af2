/*
 * Linux wording of the system phrases in help and warnings: ttyACM and pts port names, folders
 * under ~/.local/share and ~/.config, chmod 600 for the keys file, and ps and /proc as the places
 * where other users see a command line.
 */
#include "cli/platform_texts.h"

namespace kiren::cli::platform_texts {

const char* const kPortExamples = "ttyACM0, pts/4";

const char* const kJournalOptionHelp =
    "файл журнала выдачи вместо обычного (journal.sqlite3 рядом с программой или в "
    "~/.local/share/kiren/)";

const char* const kSettingsOptionHelp =
    "settings.ini, раздел [Journal] которого выбирает журнал, если не заданы --journal и "
    "--register (по умолчанию рядом с программой или в ~/.config/kiren/)";

const char* const kKeysFileRule =
    "файл --keys-file ФАЙЛ — только владельца (chmod 600), не ссылка, по строке имя=значение\n";

const char* const kJournalPlace =
    "(journal.sqlite3 рядом с программой или в ~/.local/share/kiren/, либо журнал,\n";

const char* const kCommandLineSeenIn = "ps, /proc";

}  // namespace kiren::cli::platform_texts
