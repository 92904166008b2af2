#include "base/user_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/private_dirs.h"
#include "base/safe_files.h"

namespace kiren {

namespace {

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home)
    return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string("/");
}

std::string JoinPath(const std::string& ADir, const std::string& AName) {
  return (std::filesystem::path(ADir) / AName).string();
}

// "dir/" names the folder a link "dir" points to; the link itself is what is checked.
std::string WithoutTrailingSlashes(std::string APath) {
  while (APath.size() > 1 && APath.back() == '/')
    APath.pop_back();
  return APath;
}

// Why the file beside the program is not used although its folder could be written; empty
// when it is used.
std::string WhyNotBesideTheProgram(const std::string& ADir, const std::string& AFile) {
  std::string why;
  if (!IsPrivateDir(ADir, why))
    return why;
  if (IsSymbolicLink(AFile))
    return "на его месте ссылка";
  return {};
}

}  // namespace

bool IsWritableDir(const std::string& ADir) {
  struct stat st {};
  return !ADir.empty() && ::stat(ADir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(ADir.c_str(), W_OK | X_OK) == 0;
}

std::string UserBaseDir(TUserFolder AFolder, const std::string& AUserHome) {
  if (!AUserHome.empty())
    return AUserHome;
  const bool config = AFolder == TUserFolder::Config;
  const char* xdg = std::getenv(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
  if (xdg && *xdg == '/')
    return xdg;
  return JoinPath(HomeDir(), config ? ".config" : ".local/share");
}

TProgramFile ChooseProgramFile(const std::string& AProgramDir, const std::string& AFileName,
                               TUserFolder AFolder, const std::string& AUserHome) {
  const std::string dir = WithoutTrailingSlashes(AProgramDir);
  const std::string beside = JoinPath(dir, AFileName);
  TProgramFile file{JoinPath(JoinPath(UserBaseDir(AFolder, AUserHome), "kiren"), AFileName), {}};
  if (!IsWritableDir(dir))
    return file;  // an installed program: its folder is not the user's to write
  const std::string why = WhyNotBesideTheProgram(dir, beside);
  if (why.empty())
    return {beside, {}};
  file.Warning = "Файл " + beside + " не используется: " + why + ". Вместо него используется " +
                 file.Path + ".";
  return file;
}

std::string ProgramFilePath(const std::string& AProgramDir, const std::string& AFileName,
                            TUserFolder AFolder, const std::string& AUserHome) {
  return ChooseProgramFile(AProgramDir, AFileName, AFolder, AUserHome).Path;
}

}  // namespace kiren
