// [Log] MaskKeys in settings.ini: the window hands it to the debug log when it starts, and
// writing the editor fields keeps the section. A card-code write through the window leaves its
// keys out of the debug log unless MaskKeys=0, which the log and the operator are told.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/codepage.h"
#include "logging/dbg_logger.h"
#include "operator/log_settings.h"
#include "sim/card.h"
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

TEST_F(TLogSettings, ValuesThatCannotBeReadAreNamedAndKeysStayHidden) {
  WriteSettings("[Log]\nMaskKeys=maybe\nKeepDays=soon\n");
  CreateWindow();
  EXPECT_TRUE(GetMaskKeys());
  const std::vector<std::string> warnings = Sink->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("MaskKeys=maybe не распознано"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("KeepDays=soon"), std::string::npos) << warnings[0];
  EXPECT_TRUE(Window->Status().Journal().join("\n").contains("MaskKeys=maybe"));
}

class TLogKeysWindow : public test::TWindowReaderTest {
 protected:
  void SetUp() override {
    TWindowReaderTest::SetUp();
    StartReader({});
    Firmware.PutCard(sim::NewClassic1K({0x04, 0xA1, 0xB2, 0x0C}));
  }
  void TearDown() override {
    TWindowReaderTest::TearDown();
    SetMaskKeys(true);
  }

  // Connects, then writes the emission parameters and a card code with new keys A and B
  // (the window mirrors key A into the emission key).
  void WriteCodeWithNewKeys() {
    CreateWindow();
    ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
    Get<QPushButton>("bOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Get<QPlainTextEdit>("mCardInfo")->toPlainText().contains("UID"); }, 15000));
    Edit("beBlockNo")->setText("4");
    Edit("beOffset")->setText("0");
    Edit("beSize")->setText("4");
    Edit("beCardCode")->setText("300");
    Edit("beKeyA")->setText("1A 2B 3C 4D 5E 6F");
    Edit("beKeyB")->setText("6B7C8D9EAFB0");
    for (const char* button : {"bWritePercoStt", "bEmitCard"}) {
      Window->Status().Clear();
      Get<QPushButton>(button)->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, 15000)) << button;
      ASSERT_EQ(StatusText(), QStringLiteral("Операция выполнена успешно")) << button;
    }
    Window.reset();
    DbgLogger()->Close();
  }
  // The debug logs of the test, one text (they are Windows-1251).
  std::string LogText() const {
    std::string all;
    for (const auto& file :
         std::filesystem::directory_iterator(FDir.path().toStdString() + "/Logs")) {
      std::ifstream in(file.path(), std::ios::binary);
      const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      all += DecodeText(raw);
    }
    return all;
  }
  static bool HasKeys(const std::string& ALog) {
    return ALog.find("1A 2B 3C 4D 5E 6F") != std::string::npos &&
           ALog.find("6B 7C 8D 9E AF B0") != std::string::npos;
  }
};

TEST_F(TLogKeysWindow, ATrailerWriteLeavesNoKeyInTheDebugLog) {
  WriteCodeWithNewKeys();
  const std::string log = LogText();
  EXPECT_EQ(log.find("1A 2B 3C 4D 5E 6F"), std::string::npos) << log;
  EXPECT_EQ(log.find("6B 7C 8D 9E AF B0"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(">> FE \\*\\* A3 07 AA( \\*\\*){6} 78 77 88 00( \\*\\*){8}\r\n")))
      << log;
  EXPECT_NE(log.find(">> FE ** 51 ** ** ** ** ** ** 04 00 04 "), std::string::npos) << log;
  EXPECT_TRUE(Sink->Warnings().empty());
}

TEST_F(TLogKeysWindow, MaskKeysOffWritesKeysInClearAndSaysSo) {
  WriteSettings("[Log]\nMaskKeys=0\n");
  WriteCodeWithNewKeys();
  const std::string log = LogText();
  EXPECT_EQ(log.rfind(kDbgClearKeysNote, 0), 0u) << log.substr(0, 300);
  EXPECT_TRUE(HasKeys(log)) << log;
  const std::vector<std::string> warnings = Sink->Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("ключи записываются в журнал обмена открыто ([Log] MaskKeys=0"),
            std::string::npos)
      << warnings[0];
}

}  // namespace
}  // namespace kiren
