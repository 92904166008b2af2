// Linux executables carry no version resource: the strings are the build constants, the same
// ones the Windows build writes into its resource.
#include "info/file_version.h"
#include "info/version_constants.h"

namespace kiren {

void ReadFileVersionInfo(std::uint16_t, TFileVersionInfo& AInfo) {
  AInfo = TFileVersionInfo{};
  AInfo.CompanyName = KIREN_COMPANY_NAME;
  AInfo.FileDescription = KIREN_PRODUCT_NAME;
  AInfo.FileVersion = KIREN_PRODUCT_VERSION;
  AInfo.InternalName = KIREN_INTERNAL_NAME;
  AInfo.LegalCopyRight = KIREN_COPYRIGHT;
  AInfo.OriginalFileName = KIREN_INTERNAL_NAME;
  AInfo.ProductName = KIREN_PRODUCT_NAME;
  AInfo.ProductVersion = KIREN_PRODUCT_VERSION;
  AInfo.FileFunction = "Application";
  AInfo.Language = kLangRussian;
  AInfo.CodePage = kCodePageCyrillic;
#ifndef NDEBUG
  AInfo.DebugBuild = true;
#endif
}

}  // namespace kiren
