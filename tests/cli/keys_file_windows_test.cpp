// kiren-cli's keys file on Windows: read only when it is the user's alone, judged from the
// opened file's owner and access list. Under Wine those stand for the file's Unix mode, which
// is what another Unix user of the machine could read it by.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/safe_files.h"
#include "base/wide_text.h"
#include "keys_cli_fixture.h"
#include "support/file_access_windows.h"

namespace kiren::test {
namespace {

const char kRefused[] =
    "файл доступен другим пользователям; оставьте доступ к нему только себе: "
    "icacls \"";

// Keys files whose access lists let others in are refused before the port opens (there is no
// such port: opening it would give 3), without a key in the message; the user's own is read.
TEST_F(TKeysCliTest, KeysFilesOthersMayReadAreRefused) {
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  const std::string folder = FDir + "/folder";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string target = File("target", "key-a=A0A1A2A3A4A5\n");
  const std::string link = FDir + "/link";
  const std::string kOwn = "(a keys file of its own)";
  // Wine answers that it made the link without making it: the row is then passed over.
  ::CreateSymbolicLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(target).c_str(), 0);
  const bool linked = IsSymbolicLink(link);

  const struct {
    const char* Name;
    std::wstring Sddl;  // for kOwn: its access list; empty: as File() made it, the user's alone
    std::string Path;   // kOwn: a keys file of its own; empty: the row is passed over
    int Status;
    std::string Stderr;
  } cases[] = {
      {"the user's alone", L"", kOwn, 3, ""},
      {"also the system and administrators",
       L"D:(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)(D;;FA;;;WD)", kOwn, 3, ""},
      {"everyone may read", L"D:(A;;FA;;;" + user + L")(A;;FR;;;WD)", kOwn, 2, kRefused},
      {"everyone may write", L"D:(A;;FA;;;" + user + L")(A;;FW;;;WD)", kOwn, 2, kRefused},
      {"no access list", L"D:NO_ACCESS_CONTROL", kOwn, 2, kRefused},
      {"a folder", L"", folder, 2, "не обычный файл"},
      {"a symbolic link", L"", linked ? link : "", 2,
       "символическая ссылка не принимается, укажите сам файл"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = c.Path;
    if (path.empty())
      continue;  // the system made no link
    if (path == kOwn) {
      path = File("keys" + std::to_string(++n), "key-a=A0A1A2A3A4A5\n");
      if (!c.Sddl.empty()) {
        ASSERT_TRUE(SetAccess(path, c.Sddl));
      }
    }
    int status = -1;
    std::string err;
    EXPECT_EQ(Run({"COM250", "write-code", "--block", "4", "--code", "1", "--keys-file", path},
                  status, err),
              "");
    EXPECT_EQ(status, c.Status) << err;
    if (c.Stderr.empty()) {
      EXPECT_EQ(err.find("--keys-file"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("--keys-file " + path + ": " + c.Stderr), std::string::npos) << err;
    }
    for (const std::string& form : kKeyForms)
      EXPECT_EQ(err.find(form), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace kiren::test
