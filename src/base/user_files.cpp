#include "base/user_files.h"

#include "base/path_syntax.h"
#include "base/private_dirs.h"
#include "base/safe_files.h"
#include "base/user_folders.h"

namespace kiren {

namespace {

// ADir and AName joined by a slash (which the Windows calls take as well).
std::string JoinPath(const std::string& ADir, const std::string& AName) {
  if (ADir.empty())
    return AName;
  return ADir + (IsPathSeparator(ADir.back()) ? "" : "/") + AName;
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

std::string UserBaseDir(TUserFolder AFolder, const std::string& AUserHome) {
  return AUserHome.empty() ? SystemUserBaseDir(AFolder) : AUserHome;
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
