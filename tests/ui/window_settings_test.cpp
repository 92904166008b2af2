// Where the window keeps settings.ini and how it treats what another user could have put there:
// a link planted in the file's place is neither read nor replaced, and a program folder others
// may write into sends the file to the user's config folder; the operator is told either way.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <optional>

#include "logging/program_dir.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

class TWindowSettings : public TWindowTest {
 protected:
  void TearDown() override {
    TWindowTest::TearDown();
    SetProgramDir({});
    if (FOldConfigHome)
      ::setenv("XDG_CONFIG_HOME", FOldConfigHome->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  // The window with settings.ini in its usual place, the program's folder being AProgramDir and
  // the user's config folder AConfigHome.
  void CreateWindowIn(const QString& AProgramDir, const QString& AConfigHome) {
    if (const char* old = ::getenv("XDG_CONFIG_HOME"))
      FOldConfigHome = old;
    ::setenv("XDG_CONFIG_HOME", AConfigHome.toLocal8Bit().constData(), 1);
    SetProgramDir(AProgramDir.toStdString());
    TMainWindowOptions o = WindowOptions();
    o.SettingsPath.clear();
    Window = std::make_unique<TfMain>(o);
  }
  QString History() const { return Window->Status().Journal().join("\n"); }
  static QByteArray Bytes(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static unsigned Mode(const QString& APath) {
    struct stat st {};
    return ::stat(APath.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::optional<std::string> FOldConfigHome;
};

TEST_F(TWindowSettings, PlantedLinkIsNeitherReadNorReplaced) {
  const QString target = FDir.path() + "/someone-elses.ini";
  std::ofstream(target.toStdString()) << "[Common]\nBlockNo=99\n";
  ASSERT_TRUE(QFile::link(target, SettingsPath()));
  const QByteArray before = Bytes(target);
  CreateWindow();
  EXPECT_NE(Edit("beBlockNo")->text(), "99");
  EXPECT_TRUE(History().contains("на месте «" + SettingsPath() + "» ссылка"))
      << History().toStdString();

  Edit("beBlockNo")->setText("12");
  EXPECT_FALSE(Window->SaveSettings(0));
  EXPECT_TRUE(StatusText().startsWith("Настройки не сохранены")) << StatusText().toStdString();
  EXPECT_TRUE(QFileInfo(SettingsPath()).isSymLink());
  EXPECT_EQ(Bytes(target), before);
  EXPECT_TRUE(Sink->Boxes().empty());
}

TEST_F(TWindowSettings, ProgramFolderOpenToOthersSendsTheSettingsToTheUsersFolder) {
  const QString prog = FDir.path() + "/bin", config = FDir.path() + "/config";
  ASSERT_TRUE(QDir().mkpath(prog));
  ASSERT_TRUE(QFile::setPermissions(prog, QFileDevice::Permissions(0x7777)));  // rwx for all
  std::ofstream((prog + "/settings.ini").toStdString()) << "[Common]\nBlockNo=99\n";
  CreateWindowIn(prog, config);
  const QString used = config + "/kiren/settings.ini";
  EXPECT_EQ(Window->Settings().Path(), used);
  EXPECT_NE(Edit("beBlockNo")->text(), "99");
  EXPECT_TRUE(History().contains("Файл " + prog + "/settings.ini не используется"))
      << History().toStdString();
  EXPECT_TRUE(History().contains(used)) << History().toStdString();

  Edit("beBlockNo")->setText("12");
  const mode_t oldMask = ::umask(0);
  const bool saved = Window->SaveSettings(0);
  ::umask(oldMask);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Bytes(used).contains("BlockNo=12"));
  EXPECT_EQ(Mode(used), 0600u);
  EXPECT_EQ(Mode(config + "/kiren"), 0700u);
  EXPECT_EQ(Bytes(prog + "/settings.ini"), "[Common]\nBlockNo=99\n");
}

}  // namespace
}  // namespace kiren::test
