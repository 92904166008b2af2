// Which journal the window keeps: section [Journal] of settings.ini chooses it, as it does for
// kiren-cli; the window says which one is in use, and a card written goes into that journal
// (the shared register on the test PostgreSQL server).
#include <QTest>

#include "journal/journal_open.h"
#include "operator/journal_open.h"
#include "operator/texts.h"
#include "pg_fixture.h"
#include "sim/card.h"
#include "ui/journal_dialog.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

constexpr int kWaitMs = 15000;
const Bytes kUid{0x04, 0xA1, 0xB2, 0x0C};

class TWindowJournal : public TWindowReaderTest {
 protected:
  // The window with AJournalFile as --journal-file gives it (empty: none).
  void CreateWindowWith(const QString& AJournalFile) {
    TMainWindowOptions o;
    o.SmbConfPath = SmbConf;
    o.SettingsPath = SettingsPath();
    o.JournalPath = AJournalFile;
    o.ListPorts = [this] { return Ports; };
    o.WatchDevices = false;
    Window = std::make_unique<TfMain>(o);
  }
  QString History() const { return Window->Status().Journal().join("\n"); }
  TJournalSettings StoredSettings() const {
    auto settings = op::ReadJournalSettings(SettingsPath().toStdString());
    EXPECT_TRUE(settings.ok()) << settings.error().Message;
    return settings.ok() ? settings.value() : TJournalSettings{};
  }
};

// The start says which journal is in use (the journal window too); settings that cannot be
// used are said in red and leave the window without a journal; --journal-file wins over the
// settings; the window's own rewrites of settings.ini keep [Journal] as it was.
TEST_F(TWindowJournal, SettingsChooseTheJournalAndTheWindowSaysWhich) {
  CreateWindowWith(JournalPath());
  EXPECT_TRUE(History().contains("Журнал выдачи: " + JournalPath())) << History().toStdString();
  auto* dialog = Window->ShowJournalDialog();
  ASSERT_NE(dialog->findChild<QLabel*>("lJournalLocation"), nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("lJournalLocation")->text(),
            "Журнал выдачи: " + JournalPath());
  Window.reset();

  const struct {
    const char* Name;
    std::string Section;
    const char* Said;  // in the start message
  } cases[] = {
      {"a password in the connection string",
       "Backend=postgresql\nConnection=host=/nonexistent dbname=kiren password=secret\n",
       "Раздел [Journal] файла настроек"},
      {"an unknown back end", "Backend=oracle\n", "Раздел [Journal] файла настроек"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings("[Journal]\n" + c.Section);
    CreateWindowWith({});
    EXPECT_EQ(Window->Journal(), nullptr);
    EXPECT_EQ(StatusColor(), TStatusInformer::kErrorColor);
    EXPECT_TRUE(History().contains(c.Said)) << History().toStdString();
    EXPECT_TRUE(History().contains(SettingsPath())) << History().toStdString();
    EXPECT_FALSE(History().contains("secret"));
    Window.reset();
  }

  // A register that does not answer yet is still the journal in use, named by its server and
  // database; a journal file given on the command line wins over it.
  WriteSettings(
      "[Common]\nCardCode=5\n[Journal]\nBackend=postgresql\n"
      "Connection=host=/nonexistent dbname=kiren user=station1 connect_timeout=1\n");
  const TJournalSettings before = StoredSettings();
  CreateWindowWith({});
  ASSERT_NE(Window->Journal(), nullptr) << Window->JournalError().toStdString();
  EXPECT_TRUE(
      History().contains("Журнал выдачи: PostgreSQL host=/nonexistent dbname=kiren user=station1"))
      << History().toStdString();
  ASSERT_TRUE(Window->SaveSettings(0));
  EXPECT_EQ(StoredSettings(), before);
  Window.reset();
  CreateWindowWith(JournalPath());
  EXPECT_TRUE(History().contains("Журнал выдачи: " + JournalPath())) << History().toStdString();
}

// With [Journal] naming the shared register, a card written in the window has its row there,
// and the journal window lists it from the register.
TEST_F(TWindowJournal, CardWrittenGoesIntoTheRegisterSettingsName) {
  KIREN_REQUIRE_PG();
  TPgTestDatabase db;
  WriteSettings("[Journal]\nBackend=postgresql\nConnection=" + db.Connection() + "\n");
  Firmware.PutCard(sim::NewClassic1K(kUid));
  StartReader({});
  CreateWindowWith({});
  ASSERT_NE(Window->Journal(), nullptr) << Window->JournalError().toStdString();
  EXPECT_TRUE(History().contains("Журнал выдачи: PostgreSQL")) << History().toStdString();
  EXPECT_TRUE(History().contains(QString::fromStdString("dbname=" + db.Name())))
      << History().toStdString();
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  Get<QPushButton>("bOpen")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));
  Edit("beBlockNo")->setText("4");
  Edit("beCardCode")->setText("4711");
  Window->Status().Clear();
  Get<QPushButton>("bEmitCard")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, kWaitMs));
  EXPECT_EQ(StatusText(), QStringLiteral("Операция выполнена успешно"));

  // The register itself, opened apart from the window.
  auto journal = OpenConfiguredJournal({TJournalBackend::PostgreSql, db.Connection()}, "");
  ASSERT_TRUE(journal.ok()) << journal.error().Message;
  auto rows = journal.value()->Query({});
  ASSERT_TRUE(rows.ok()) << rows.error().Message;
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].CardUid, "04A1B20C");
  EXPECT_EQ(rows.value()[0].CodeDec, "4711");
  EXPECT_EQ(rows.value()[0].Verify, TCheckOutcome::Verified);
  EXPECT_EQ(Window->ShowJournalDialog()->Rows().size(), 1u);
}

// A register reached over TCP is used only with the server verified (sslmode=verify-full), or
// when [Journal] AllowUnverifiedServer=1 allows it, which the start then says. A register
// refused leaves the window without a journal: a card write asks first, as for any missing
// journal.
TEST_F(TWindowJournal, ATcpRegisterIsUsedOnlyVerifiedOrExplicitlyAllowed) {
  // Nothing listens on port 1: without verify-full the window never gets that far.
  const std::string tcp = "host=127.0.0.1 port=1 dbname=kiren user=station1 connect_timeout=1";
  const struct {
    const char* Name;
    std::string Section;
    bool Used;
    const char* Said;
  } cases[] = {
      {"no sslmode", "Connection=" + tcp + "\n", false, "sslrootcert="},
      {"sslmode=require", "Connection=" + tcp + " sslmode=require\n", false, "sslrootcert="},
      {"allowed", "Connection=" + tcp + "\nAllowUnverifiedServer=1\n", true,
       "сервер журнала «127.0.0.1» не проверяется"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings("[Journal]\nBackend=postgresql\n" + c.Section);
    CreateWindowWith({});
    EXPECT_EQ(Window->Journal() != nullptr, c.Used) << History().toStdString();
    EXPECT_TRUE(History().contains(c.Said)) << History().toStdString();
    EXPECT_EQ(History().contains("AllowUnverifiedServer=1"), !c.Used) << History().toStdString();
    EXPECT_EQ(StatusColor(), TStatusInformer::kErrorColor);
    Window.reset();
  }

  // Refused: the write waits for the operator's answer, and "Нет" leaves the card as it was.
  WriteSettings("[Journal]\nBackend=postgresql\nConnection=" + tcp + "\n");
  Firmware.PutCard(sim::NewClassic1K(kUid));
  StartReader({});
  CreateWindowWith({});
  ASSERT_EQ(Window->Journal(), nullptr);
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  Get<QPushButton>("bOpen")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));
  const sim::TBlock16 before = Firmware.Card()->RawBlock(4);
  Edit("beBlockNo")->setText("4");
  Edit("beCardCode")->setText("4711");
  Sink->Answer = false;
  Window->Status().Clear();
  Get<QPushButton>("bEmitCard")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, kWaitMs));
  ASSERT_EQ(Sink->Boxes().size(), 1u);
  EXPECT_EQ(Sink->Boxes()[0].Caption, op::kMsgJournalCaption);
  EXPECT_NE(Sink->Boxes()[0].Text.find("sslrootcert="), std::string::npos) << Sink->Boxes()[0].Text;
  EXPECT_EQ(Firmware.Card()->RawBlock(4), before);
}

// The test server's TLS listener as a station: verified, the start names the register and
// warns of nothing; TLS without verification, allowed, is used and said each start.
TEST_F(TWindowJournal, ATlsRegisterIsUsedVerifiedAndUnverifiedOnlyWhenAllowed) {
  KIREN_REQUIRE_PG_TLS(tls);
  TPgTestDatabase db;
  CreateRegister(db);
  const std::string connection = tls + " dbname=" + db.Name();
  const struct {
    const char* Name;
    std::string Section;
    bool Warned;
  } cases[] = {
      {"verify-full", "Connection=" + connection + "\n", false},
      // A later keyword wins, in libpq and in the tool's reading of the string alike.
      {"require, allowed",
       "Connection=" + connection + " sslmode=require\nAllowUnverifiedServer=1\n", true},
      {"require, allowed, the second start",
       "Connection=" + connection + " sslmode=require\nAllowUnverifiedServer=1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings("[Journal]\nBackend=postgresql\n" + c.Section);
    CreateWindowWith({});
    ASSERT_NE(Window->Journal(), nullptr) << Window->JournalError().toStdString();
    EXPECT_TRUE(Window->Journal()->Reachable());
    EXPECT_TRUE(History().contains("Журнал выдачи: PostgreSQL host=127.0.0.1"))
        << History().toStdString();
    EXPECT_EQ(History().contains("сервер журнала «127.0.0.1» не проверяется"), c.Warned)
        << History().toStdString();
    EXPECT_FALSE(History().contains("можно переписать")) << History().toStdString();
    EXPECT_EQ(StatusColor(), c.Warned ? TStatusInformer::kErrorColor : TStatusInformer::kInfoColor);
    Window.reset();
  }
}

// A login that may write the register's tables itself is told so in red at start; a login
// with the station role only is told nothing but which journal is in use.
TEST_F(TWindowJournal, ALoginThatCanRewriteTheRegisterIsWarnedAtStart) {
  KIREN_REQUIRE_PG();
  TPgStationLogin station;
  TPgStationLogin granted;
  TPgTestDatabase db;
  CreateRegister(db);
  ASSERT_EQ(db.Exec("GRANT DELETE ON public.kiren_journal TO " + granted.Name()), "");
  const struct {
    const char* Name;
    std::string User;
    bool Warned;
  } cases[] = {
      {"the superuser", "", true},
      {"a station granted DELETE on the journal", granted.Name(), true},
      {"a station", station.Name(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings("[Journal]\nBackend=postgresql\nConnection=" + db.Connection(c.User) + "\n");
    CreateWindowWith({});
    ASSERT_NE(Window->Journal(), nullptr) << Window->JournalError().toStdString();
    EXPECT_TRUE(History().contains("Журнал выдачи: PostgreSQL")) << History().toStdString();
    EXPECT_EQ(History().count("с этого рабочего места журнал можно переписать"), c.Warned ? 1 : 0)
        << History().toStdString();
    EXPECT_EQ(StatusColor(), c.Warned ? TStatusInformer::kErrorColor : TStatusInformer::kInfoColor);
    Window.reset();
  }
}

}  // namespace
}  // namespace kiren::test
