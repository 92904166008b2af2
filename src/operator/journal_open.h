// Opening the issuance journal for a front end. One factory for the window and kiren-cli, so
// that the choice of back end (a local file today, a shared register later) is made in one
// place.
#pragma once

#include <memory>
#include <string>

#include "journal/journal.h"
#include "journal/journal_settings.h"

namespace kiren::op {

// Where the journal is and how to reach it.
struct TJournalOptions {
  // An explicit journal file (kiren-cli --journal, tests); empty: the usual place.
  std::string Path{};
  // Folder of the running program; empty: ProgramDir(). The journal lives beside the
  // program when this folder is the user's own, writable and closed to others
  // (ChooseProgramFile), else in $XDG_DATA_HOME/kiren/; the opening's Warning then says why.
  std::string ProgramDir{};
  // Overrides $XDG_DATA_HOME (tests).
  std::string UserDataHome{};
  // The back end ([Journal] of settings.ini): the file above, or a shared register.
  TJournalSettings Settings{};
};

// The opened journal, or why there is none.
struct TJournalOpening {
  std::unique_ptr<IJournal> Journal;  // null when the journal could not be opened
  std::string Location;  // the file (or register) tried, for messages and the status line
  TJournalErrorKind ErrorKind = TJournalErrorKind::None;
  // Russian, ready for the operator: what is wrong and that operations are not journaled
  // until it is mended. Empty when the journal is open.
  std::string Error;
  // Card-code writes a run of this station left unfinished (it was stopped in the middle),
  // now journaled with an unknown result: one line for the operator, empty when there were
  // none.
  std::string Recovered;
  // What the operator should know about how safely the journal is kept (journal.h,
  // IJournal::Warnings), one line each; said once, when the journal opens.
  std::string Warning;

  bool Ok() const { return Journal != nullptr; }
};

// Opens (or creates) the journal. Never throws; a journal that cannot be opened (corrupt,
// locked, read-only, written by a newer program) leaves Journal null with the message in
// Error; the tool still connects and reads. Once open, the writes this station left
// unfinished are journaled (RecoverUnfinishedWrites) and named in Recovered.
TJournalOpening OpenJournal(const TJournalOptions& AOptions);

// Card-code writes of AStation (host name) that went out and never got their row, whose
// process is gone: codes it took from a series for a card (journaled under ALogin) and single
// writes it recorded before they went out. Each is journaled as a card-code write with an
// unknown result, which finishes it, so the next start finds nothing. Returns one line for
// the operator naming them, empty when there were none or the journal cannot be read now
// (tried again at the next start).
std::string RecoverUnfinishedWrites(IJournal& AJournal, const std::string& AStation,
                                    const std::string& ALogin);

// The journal file OpenJournal uses for AOptions (its Path, or the usual place).
std::string JournalPathFor(const TJournalOptions& AOptions);

// The station's settings.ini, and what the operator should know about where it is.
struct TSettingsLocation {
  std::string Path;
  // Russian: why the file beside the program was passed over (ChooseProgramFile); said
  // with the journal's notes when the journal opens. Empty when there is nothing to say.
  std::string Warning{};
};

// The station's settings.ini, whose section [Journal] chooses the journal: beside the program
// when its folder (AProgramDir; empty: ProgramDir()) is the user's own, writable and closed to
// others and the file there is not a link, else in $XDG_CONFIG_HOME/kiren/ (AConfigHome
// overrides the variable). The window keeps its fields in the same file.
TSettingsLocation SettingsLocationFor(const std::string& AProgramDir = {},
                                      const std::string& AConfigHome = {});
// The path SettingsLocationFor chooses.
std::string SettingsPathFor(const std::string& AProgramDir = {},
                            const std::string& AConfigHome = {});

// Section [Journal] of the settings file APath. A missing file, or one without the section,
// gives the defaults (the local file); a file that cannot be read (a link in its place is not
// followed), or settings that cannot be used, fail with a message that names the file.
TJournalResult<TJournalSettings> ReadJournalSettings(const std::string& APath);

// OpenJournal for a station: the [Journal] settings of ASettings choose the back end, unless
// AOptions already names a journal file or a register (the command line wins). Settings that
// cannot be used leave the journal closed, with their message. The settings' Warning, and a
// link in their place that is not read, are said with the journal's notes: in Warning when
// the journal is open, after Error when it is not.
TJournalOpening OpenStationJournal(TJournalOptions AOptions, const TSettingsLocation& ASettings);

// "Журнал выдачи: " and where it is (the file, or the server and database), for the operator.
std::string JournalInUseText(const std::string& ALocation);

}  // namespace kiren::op
