/*
 * Linux side of where the user's folders are: a folder counts as writable by stat and access, and
 * the base folder comes from an absolute XDG variable or a fixed path under the home folder.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/user_folders.h"

namespace kiren {

namespace {

// HOME when set and not empty, else the home of the real user's passwd entry, else "/".
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home)
    return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string("/");
}

}  // namespace

bool IsWritableDir(const std::string& ADir) {
  struct stat st {};
  // Creating a file in a folder takes both write and search permission.
  return !ADir.empty() && ::stat(ADir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(ADir.c_str(), W_OK | X_OK) == 0;
}

std::string SystemUserBaseDir(TUserFolder AFolder) {
  const char* variable = "XDG_DATA_HOME";
  const char* fallback = ".local/share";
  if (AFolder == TUserFolder::Config) {
    variable = "XDG_CONFIG_HOME";
    fallback = ".config";
  } else if (AFolder == TUserFolder::State) {
    variable = "XDG_STATE_HOME";
    fallback = ".local/state";
  }
  const char* xdg = std::getenv(variable);
  // Only an absolute value is taken; an empty or relative one falls back to the path under home.
  if (xdg && *xdg == '/')
    return xdg;
  return (std::filesystem::path(HomeDir()) / fallback).string();
}

}  // namespace kiren
