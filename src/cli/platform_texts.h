// The words of kiren-cli's help and warnings that name things of the operating system: port
// names, the user's folders, how a file is kept to its owner, where others see a command line.
// platform_texts_<system>.cpp holds them, as whole phrases, so that each reads in its system's
// own terms.
#pragma once

namespace kiren::cli::platform_texts {

// Port names as `ports` lists them, for the overview's "ПОРТ" line.
extern const char* const kPortExamples;

// The help of --journal and of --settings: where the usual files are.
extern const char* const kJournalOptionHelp;
extern const char* const kSettingsOptionHelp;

// The overview's line (or lines, each ending in a line break) on how the --keys-file is kept
// to its owner.
extern const char* const kKeysFileRule;

// The overview's line on where the journal is kept, ending in a line break.
extern const char* const kJournalPlace;

// Where other users of the computer see a program's command line (the warning on a key given
// as an argument).
extern const char* const kCommandLineSeenIn;

}  // namespace kiren::cli::platform_texts
