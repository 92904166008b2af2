// Where the program keeps its own files (settings.ini, journal.sqlite3).
#pragma once

#include <string>

namespace kiren {

// The user's folder family used when the program folder cannot be written.
// On Windows each of them is the user's local application data folder (%LOCALAPPDATA%).
enum class TUserFolder {
  Config,  // $XDG_CONFIG_HOME, or ~/.config
  Data,    // $XDG_DATA_HOME, or ~/.local/share
  State,   // $XDG_STATE_HOME, or ~/.local/state (logs)
};

// True when ADir is an existing folder this process may create files in.
bool IsWritableDir(const std::string& ADir);

// The user's base folder of the given family: AUserHome when not empty, else the XDG variable
// when it holds an absolute path, else the default under $HOME (on Windows: the local
// application data folder).
std::string UserBaseDir(TUserFolder AFolder, const std::string& AUserHome = {});

// Where a program file is, and why the place beside the program was passed over.
struct TProgramFile {
  std::string Path;
  // Russian, for the operator: the folder beside the program could be written but is not used
  // (it belongs to another user, or group or others may write into it), or a link stands in
  // the file's place there. Names both files. Empty otherwise.
  std::string Warning;
};

// A program file beside the program when AProgramDir is a writable folder of the user's own
// that neither group nor others may write into (another user could plant or swap the file
// there) and the file in it is not a link; otherwise <user base folder>/kiren/AFileName. The
// folder is not created here.
TProgramFile ChooseProgramFile(const std::string& AProgramDir, const std::string& AFileName,
                               TUserFolder AFolder, const std::string& AUserHome = {});

// The path ChooseProgramFile chooses.
std::string ProgramFilePath(const std::string& AProgramDir, const std::string& AFileName,
                            TUserFolder AFolder, const std::string& AUserHome = {});

}  // namespace kiren
