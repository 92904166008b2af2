// [Log] MaskKeys in settings.ini: the window hands it to the debug log when it starts, and
// writing the editor fields keeps the section.
#include <gtest/gtest.h>

#include <fstream>

#include "logging/dbg_logger.h"
#include "operator/log_settings.h"
#include "ui/settings_file.h"
#include "window_fixture.h"

namespace kiren {
namespace {

using test::TWindowTest;

class TLogSettings : public TWindowTest {};

TEST_F(TLogSettings, TheWindowTakesMaskKeysAtStartAndKeepsTheSection) {
  SetMaskKeys(true);
  WriteSettings("[Common]\nBlockNo=8\n\n[Log]\nMaskKeys=0\n");
  CreateWindow();
  EXPECT_FALSE(GetMaskKeys());
  ASSERT_TRUE(TSettingsFile(SettingsPath()).Write({{"CardCode", "5"}}));
  EXPECT_FALSE(op::ReadLogSettings(SettingsPath().toStdString()).MaskKeys);
  Window.reset();

  WriteSettings("[Common]\nBlockNo=8\n");
  CreateWindow();
  EXPECT_TRUE(GetMaskKeys());  // hidden unless the file says otherwise
}

}  // namespace
}  // namespace kiren
