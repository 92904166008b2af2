// The running program's version strings: on Windows read back from the version resource linked
// into this test (the one kiren-setup.exe carries), elsewhere the build constants. Either way
// they must be the product constants, in the Russian translation.
#include "info/file_version.h"

#include <gtest/gtest.h>

#include "info/version_constants.h"

namespace kiren {
namespace {

TEST(FileVersion, StringsAreTheProductConstants) {
  // The resource's only translation is the Russian one: an ID it does not carry, and 0 for
  // "any", read the same table.
  for (const std::uint16_t lang : {kLangRussian, kLangEnglishUs, std::uint16_t{0}}) {
    TFileVersionInfo info;
    ReadFileVersionInfo(lang, info);
    EXPECT_EQ(info.CompanyName, KIREN_COMPANY_NAME) << lang;
    EXPECT_EQ(info.FileDescription, KIREN_PRODUCT_NAME) << lang;
    EXPECT_EQ(info.FileVersion, KIREN_PRODUCT_VERSION) << lang;
    EXPECT_EQ(info.InternalName, KIREN_INTERNAL_NAME) << lang;
    EXPECT_EQ(info.LegalCopyRight, KIREN_COPYRIGHT) << lang;
    EXPECT_EQ(info.ProductName, KIREN_PRODUCT_NAME) << lang;
    EXPECT_EQ(info.ProductVersion, KIREN_PRODUCT_VERSION) << lang;
    EXPECT_EQ(info.FileFunction, "Application") << lang;
    EXPECT_EQ(info.Language, 0x0419) << lang;
    EXPECT_EQ(info.CodePage, 0x04E3) << lang;
#ifdef NDEBUG
    EXPECT_FALSE(info.DebugBuild);
#else
    EXPECT_TRUE(info.DebugBuild);
#endif
  }
}

TEST(FileVersion, LocaleNamesGiveLanguageIds) {
  struct TCase {
    const char* Lang;
    std::uint16_t Id;
  };
  const TCase cases[] = {{"ru-RU", 1049}, {"ru_RU", 1049}, {"en-US", 1033}, {"en_GB", 2057},
                         {"EN-xx", 1033}, {"de-DE", 1049}, {"", 1049}};
  for (const TCase& c : cases)
    EXPECT_EQ(LangIdOfLocale(c.Lang), c.Id) << c.Lang;
}

TEST(FileVersion, FileTypesAndSubtypesAreNamed) {
  struct TCase {
    std::uint32_t Type, Subtype;
    const char* Text;
  };
  const TCase cases[] = {
      {0, 9, "Unknown"},
      {1, 0, "Application"},
      {2, 3, "DLL"},
      {3, 0, "Unknown Driver"},
      {3, 8, "InstallableDriver"},
      {3, 10, "Communications Driver"},
      {3, 11, ""},
      {4, 3, "Truetype Font"},
      {4, 4, ""},
      {5, 0x1A2B, "Virtual Defice Identifier = 00001A2B"},
      {6, 0, ""},
      {7, 1, "Static-link Library"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FileFunctionText(c.Type, c.Subtype), c.Text) << c.Type << "/" << c.Subtype;
}

}  // namespace
}  // namespace kiren
