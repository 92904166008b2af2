// Pure rules of the main window: enabling rules, service gate and the settings file. (Keys,
// card codes and the other operator inputs are the operator layer's, tests/operator.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "operator/journal_open.h"
#include "operator/reader.h"
#include "ui/control_rules.h"
#include "ui/is_kiren.h"
#include "ui/settings_file.h"

namespace kiren {
namespace {

// ---- Enabling rules ------------------------------------------------------------------------

// What the rules should give, in the order of the table's columns below.
struct TExpectedFlags {
  // Whether the port chooser is enabled. It is compared with PortEnabled; the other fields follow
  // the table's column order given in the Table test.
  bool Port;
  bool WritePerco;
  bool EmitCard;
  bool Wiegand;
  bool ReadBlockTab;
  bool SetMode;
  bool ReadConfig;
  bool IssueTab;
  bool EmissionTab;
  std::optional<bool> ClearCard;  // {}: the rules leave it as it is
};

// SCOPED_TRACE prints this name, so a failing expectation names its row.
struct TRulesCase {
  const char* Name;
  TControlState State;
  // Passed as ControlRules' second argument. It also decides the expected caption and, together
  // with CardIsHere, ReadBlockEnabled; neither has a column of its own.
  bool PortClosed;
  TExpectedFlags Expected;
};

// Both state and expected flags are initialised by position, so the 0/1 columns must keep the
// members' declared order. As an example, rows "open v2 with card" and "open v4 with card" differ
// only in the major version, and only the v4 row expects Wiegand and set mode enabled.
TEST(ControlRules, Table) {
  // State: worker, card, major version, service gate, issue tab shown, batch running.
  // Expected: port, write emission parameters, write card code, Wiegand, read-block tab,
  // set mode, read configuration, issue tab, emission tab, clear card.
  const TRulesCase cases[] = {
      // clang-format off
      //                                 state                closed  expected
      {"closed at start",               {0, 0, 0, 0, 0, 0},  1,  {1, 0, 0, 0, 0, 0, 0, 0, 1, {}}},
      {"closed, gate open",             {0, 0, 0, 1, 0, 0},  1,  {1, 0, 0, 0, 1, 0, 0, 0, 1, {}}},
      {"opening, no version yet",       {0, 0, 0, 1, 0, 0},  0,  {0, 1, 0, 0, 1, 0, 0, 0, 1, {}}},
      {"open v2 with card",             {1, 1, 2, 0, 0, 0},  0,  {0, 1, 1, 0, 0, 0, 1, 0, 1, {}}},
      {"open v3 no card",               {1, 0, 3, 0, 0, 0},  0,  {0, 1, 0, 0, 0, 0, 1, 0, 1, {}}},
      {"open v4 with card",             {1, 1, 4, 0, 0, 0},  0,  {0, 1, 1, 1, 0, 1, 1, 0, 1, {}}},
      {"open v5, gate open, card",      {1, 1, 5, 1, 0, 0},  0,  {0, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
      {"open v2, gate open, card",      {1, 1, 2, 1, 0, 0},  0,  {0, 1, 1, 0, 1, 0, 1, 1, 0, 0}},
      {"open v5, gate open, no card",   {1, 0, 5, 1, 0, 0},  0,  {0, 1, 0, 1, 1, 1, 1, 1, 0, 0}},
      {"open v5, gate open, card, batch run armed: no other card writes",
                                        {1, 1, 5, 1, 1, 1},  0,  {0, 0, 0, 1, 1, 1, 1, 1, 0, 0}},
      {"closed after issue tab shown",  {0, 1, 5, 1, 1, 0},  1,  {1, 0, 0, 0, 1, 0, 0, 1, 0, 0}},
      {"closed, gate shut, issue tab kept",
                                        {0, 0, 5, 0, 1, 0},  1,  {1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TControlFlags f = ControlRules(c.State, c.PortClosed);
    const TExpectedFlags& e = c.Expected;
    EXPECT_EQ(f.PortEnabled, e.Port);
    // The open/close caption depends on PortClosed alone, never on the state.
    EXPECT_EQ(f.OpenCaption, c.PortClosed ? kOpenCaption : kCloseCaption);
    EXPECT_EQ(f.WritePercoSttEnabled, e.WritePerco);
    EXPECT_EQ(f.EmitCardEnabled, e.EmitCard);
    // This flag is derived rather than tabulated. "open v3 no card" expects false because there is
    // no card. "closed after issue tab shown" has a card, but its port is closed, so it also
    // expects false.
    EXPECT_EQ(f.ReadBlockEnabled, !c.PortClosed && c.State.CardIsHere);
    EXPECT_EQ(f.UseWiegandEnabled, e.Wiegand);
    EXPECT_EQ(f.ReadBlockTabVisible, e.ReadBlockTab);
    EXPECT_EQ(f.Service.SetModeEnabled, e.SetMode);
    EXPECT_EQ(f.Service.ReadConfigEnabled, e.ReadConfig);
    // EmissionPriorEnabled is expected to match the read-configuration column.
    EXPECT_EQ(f.Service.EmissionPriorEnabled, e.ReadConfig);
    EXPECT_EQ(f.Service.IssueTabVisible, e.IssueTab);
    EXPECT_EQ(f.Service.EmissionTabVisible, e.EmissionTab);
    // For rows written with {}, the result must also be an empty optional, not false.
    EXPECT_EQ(f.Service.ClearCardEnabled, e.ClearCard);
  }
}

// The same state gives different service flags depending only on the boolean argument. This shows
// ServiceRules does not consult WorkerExists for being connected.
TEST(ControlRules, ServiceRulesFollowTheirOwnArgument) {
  // ShowDevInfo applies the service rules with "connected" although UpdateControls ran
  // without a worker; only the argument counts.
  const TControlState s{.WorkerExists = false, .CardIsHere = true, .VerMajor = 4};
  EXPECT_TRUE(ServiceRules(s, true).SetModeEnabled);
  EXPECT_FALSE(ServiceRules(s, false).SetModeEnabled);
}

// Of the tags tried, only 1 gives the "off" caption; 0, 2, 0x55 and 255 all give "on".
TEST(ControlRules, ModeCaptionAndNextModeValue) {
  EXPECT_EQ(ModeMenuCaption(1), kModeOffCaption);
  for (int tag : {0, 2, 0x55, 255})
    EXPECT_EQ(ModeMenuCaption(tag), kModeOnCaption);
  // 0 and 1 swap. For each of the other three cases, the result is 257 minus the argument: 257 - 3
  // = 254, 257 - 85 = 172, 257 - 255 = 2.
  EXPECT_EQ(op::NextModeValue(0), 1);
  EXPECT_EQ(op::NextModeValue(1), 0);
  EXPECT_EQ(op::NextModeValue(3), 254);
  EXPECT_EQ(op::NextModeValue(0x55), 172);
  EXPECT_EQ(op::NextModeValue(255), 2);
}

// ---- Service gate -----------------------------------------------------------------------------

class TSmbConf : public ::testing::Test {
 protected:
  // Every call overwrites the same smb.conf in the temporary folder and returns its path.
  std::string Write(const std::string& AText) {
    const std::string path = FDir.path().toStdString() + "/smb.conf";
    std::ofstream(path) << AText;
    return path;
  }
  QTemporaryDir FDir;
};

// The cases show several rules. Section and key names match without regard to case. Lines starting
// with ; or # are skipped, and values are trimmed. Only [global] counts, and a key before any
// section is ignored. A trailing backslash continues onto the next line, and CR is dropped. An
// empty file, like a missing one, gives "".
TEST_F(TSmbConf, WorkgroupOfTheGlobalSection) {
  const struct {
    const char* Text;
    const char* Workgroup;
  } cases[] = {
      {"[global]\n   workgroup = REROD\n", "REROD"},
      {"[Global]\nWorkGroup=rerod\n", "rerod"},
      {"; comment\n# workgroup = X\n[global]\n; workgroup = Y\n\tworkgroup =  OFFICE  \n",
       "OFFICE"},
      {"[homes]\nworkgroup = HOMES\n[global]\nserver string = x\n", ""},
      {"[global]\nworkgroup = A\n[printers]\nworkgroup = B\n", "A"},
      {"[global]\nworkgroup = \\\n  REROD\r\n", "REROD"},
      {"workgroup = OUTSIDE\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(GetWorkgroupName(Write(c.Text)), c.Workgroup);
  }
  EXPECT_EQ(GetWorkgroupName(FDir.path().toStdString() + "/missing.conf"), "");
}

// The match is case-sensitive and nothing is trimmed, so only "REROD" exactly opens the gate.
TEST_F(TSmbConf, GateOpensOnlyForTheExactName) {
  EXPECT_TRUE(IsServiceWorkgroup("REROD"));
  for (const char* name : {"rerod", "Rerod", " REROD", "REROD ", "REROD2", ""})
    EXPECT_FALSE(IsServiceWorkgroup(name)) << name;
}

// The first IsKiren fixes the answer for this gate, so rewriting the file afterwards does not
// change it. A new gate reads the rewritten file and gets false.
TEST_F(TSmbConf, GateIsFixedAfterFirstUse) {
  const std::string path = Write("[global]\nworkgroup = REROD\n");
  TServiceGate gate(path);
  EXPECT_TRUE(gate.IsKiren());
  Write("[global]\nworkgroup = OTHER\n");
  EXPECT_TRUE(gate.IsKiren());
  EXPECT_FALSE(TServiceGate(path).IsKiren());
}

// ---- Settings file ----------------------------------------------------------------------------

TEST(SettingsFile, LocationBesideTheProgramOrInTheUserFolder) {
  QTemporaryDir dir;
  const std::string prog = dir.path().toStdString() + "/bin";
  const std::string home = dir.path().toStdString() + "/config";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(prog)));
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
  // A 0755 folder the user can write keeps the file beside the program.
  EXPECT_EQ(op::SettingsPathFor(prog, home), prog + "/settings.ini");
  // A folder that cannot be written (or does not exist), or one others may write into, sends
  // the file to the user folder.
  EXPECT_EQ(op::SettingsPathFor(prog + "/missing", home), home + "/kiren/settings.ini");
  ASSERT_EQ(::chmod(prog.c_str(), 0777), 0);
  EXPECT_EQ(op::SettingsPathFor(prog, home), home + "/kiren/settings.ini");
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
  // Root writes into a 0555 folder anyway, so this check would not hold for root.
  if (geteuid() != 0) {  // root may write anywhere
    ASSERT_EQ(::chmod(prog.c_str(), 0555), 0);
    EXPECT_EQ(op::SettingsPathFor(prog, home), home + "/kiren/settings.ini");
    ::chmod(prog.c_str(), 0755);
  }
}

// Each Write merges its pairs into what the file already holds. The second Write adds Offset,
// while BlockNo and CardCode from the first stay. A key never written reads back as empty.
TEST(SettingsFile, WritesTheCommonSectionAndReadsItBack) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/settings.ini";
  TSettingsFile file(path);
  EXPECT_FALSE(file.Value("BlockNo"));
  ASSERT_TRUE(file.Write({{"BlockNo", "8"}, {"CardCode", "0x1F"}}));
  ASSERT_TRUE(file.Write({{"Offset", "2"}}));
  EXPECT_EQ(file.Value("BlockNo"), QString("8"));
  EXPECT_EQ(file.Value("Offset"), QString("2"));
  EXPECT_EQ(file.Value("CardCode"), QString("0x1F"));
  EXPECT_FALSE(file.Value("Size"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.startsWith("[Common]")) << text.toStdString();
  EXPECT_TRUE(text.contains("CardCode=0x1F"));
}

// Write fails in two cases: when the parent folder's name is taken by a regular file, and when the
// file's own name is taken by a folder.
TEST(SettingsFile, FailedWriteIsReported) {
  QTemporaryDir dir;
  // The folder's place is taken by a file.
  QFile blocker(dir.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(TSettingsFile(dir.path() + "/file/settings.ini").Write({{"BlockNo", "9"}}));
  // The file's place is taken by a folder.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/settings.ini"));
  EXPECT_FALSE(TSettingsFile(dir.path() + "/settings.ini").Write({{"BlockNo", "9"}}));
}

// The file size limit is set to the old size plus 8 bytes. A 64-character value then cannot fit,
// so Write must fail. Afterwards the old bytes are expected unchanged, and the folder must hold
// only settings.ini, with no partial or extra file left behind.
TEST(SettingsFile, WriteCutShortLeavesTheOldFileWhole) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/settings.ini";
  TSettingsFile file(path);
  ASSERT_TRUE(file.Write({{"BlockNo", "8"}}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  // The file system takes no more than a few bytes past the old size (even from root).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it turns
  // the overflow into a failed write that Write can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(before.size() + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = file.Write({{"CardCode", QString(64, 'F')}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});
}

// A new file is 0600 in a folder of 0700 whatever the umask, an existing one readable by others
// is narrowed; a link planted in the file's place is neither read nor followed nor replaced.
TEST(SettingsFile, WriteMakesAPrivateFileAndRefusesALink) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/new/settings.ini";
  const mode_t oldMask = ::umask(0);
  const bool written = TSettingsFile(path).Write({{"BlockNo", "8"}});
  ::umask(oldMask);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/new").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The mode is widened to 0644 by hand; the next Write must bring it back to 0600.
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0644), 0);
  ASSERT_TRUE(TSettingsFile(path).Write({{"Offset", "2"}}));
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const QString target = dir.path() + "/target.ini", link = dir.path() + "/settings.ini";
  std::ofstream(target.toStdString()) << "[Common]\nBlockNo=99\n";
  ASSERT_TRUE(QFile::link(target, link));
  TSettingsFile file(link);
  // Reading through the link gives nothing, although its target holds BlockNo=99.
  EXPECT_FALSE(file.Value("BlockNo"));
  QString why;
  EXPECT_FALSE(file.Write({{"BlockNo", "8"}}, &why));
  EXPECT_TRUE(why.startsWith("Настройки не сохранены")) << why.toStdString();
  EXPECT_TRUE(why.contains("ссылка")) << why.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(TSettingsFile(target).Value("BlockNo"), QString("99"));
  // Hidden and system entries are listed too, so any file Write left beside the link would show
  // here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{"settings.ini", "target.ini"}));
}

// The expectations spell out how odd values load. "1,2" stays as text, @Variant and @Invalid
// values read as absent, @ByteArray(1) gives "1", and surrounding quotes are stripped. The tail is
// built as a 15-byte std::string so that its NUL byte is written, rather than ending the literal.
TEST(SettingsFile, ValuesThatAreNotPlainTextLoadSafely) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/settings.ini";
  std::ofstream(path.toStdString(), std::ios::binary)
      << "\xff\xfe garbage\n[Common]\nBlockNo=1,2\nOffset=@Variant(\\0\\0\\0\\x7f\\0)\n"
         "Size=@Invalid()\nLBS=@ByteArray(1)\nCardCode=\"0x1F\"\n"
      << std::string("\0\x80[[[=\n[Common\n", 15);
  TSettingsFile file(path);
  EXPECT_EQ(file.Value("BlockNo"), QString("1,2"));
  EXPECT_FALSE(file.Value("Offset"));
  EXPECT_FALSE(file.Value("Size"));
  EXPECT_EQ(file.Value("LBS"), QString("1"));
  EXPECT_EQ(file.Value("CardCode"), QString("0x1F"));
}

// Making the folder 0555 makes Write fail; the earlier value must survive. The mode is set back to
// 0755 before the check so the temporary folder can still be removed.
TEST(SettingsFile, FailedWriteKeepsTheOldFile) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders";
  QTemporaryDir dir;
  const QString path = dir.path() + "/settings.ini";
  TSettingsFile file(path);
  ASSERT_TRUE(file.Write({{"BlockNo", "8"}}));
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
  EXPECT_FALSE(file.Write({{"BlockNo", "9"}}));
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  EXPECT_EQ(file.Value("BlockNo"), QString("8"));
}

}  // namespace
}  // namespace kiren
