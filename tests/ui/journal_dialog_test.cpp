// The journal window over a real SQLite journal, the "Журнал выдачи…" menu item, and the
// access conditions the block-read tab shows for a sector trailer.
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <chrono>

#include <sqlite3.h>
#include <sys/stat.h>

#include "journal/sqlite_journal.h"
#include "sim/card.h"
#include "ui/journal_dialog.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Gives the error text JournalFilterOf returns for these inputs, or an empty string when it
// returns a filter, so tests can tell refused input (non-empty) from accepted input ("").
std::string FilterError(const std::string& ACode, const std::string& AUid,
                        std::optional<QDate> ASince = {}, std::optional<QDate> AUntil = {}) {
  const auto f = JournalFilterOf(ACode, AUid, ASince, AUntil);
  return std::holds_alternative<std::string>(f) ? std::get<std::string>(f) : std::string();
}

TEST(JournalFilterOf, CodeUidAndDays) {
  // Each entry pairs a code as typed with the hex the filter keeps: decimal 300 is 0x12C,
  // surrounding spaces and leading zeros are dropped, a 0x prefix or hex letters read as hex, an
  // empty code means no code filter, and 2^64 becomes 10000000000000000, so the parse is not
  // limited to 64 bits.
  const struct {
    const char* Code;
    std::string Hex;
  } codes[] = {{"300", "12C"},   {" 0300 ", "12C"},
               {"0x12c", "12C"}, {"12C", "12C"},
               {"00FF", "FF"},   {"", ""},
               {"0", "0"},       {"18446744073709551616", "10000000000000000"}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.Code);
    const auto f = JournalFilterOf(c.Code, "", {}, {});
    // When the variant holds an error instead, its text is printed as the failure message.
    ASSERT_TRUE(std::holds_alternative<TJournalFilter>(f)) << std::get<std::string>(f);
    EXPECT_EQ(std::get<TJournalFilter>(f).CodeHex, c.Hex);
  }
  // A comma, a bare prefix, a minus sign and non-Latin letters are each refused as a code.
  for (const char* bad : {"12,5", "0x", "-1", "код"})
    EXPECT_NE(FilterError(bad, ""), "") << bad;
  // A UID with colons, a 0x prefix or non-hex letters is refused; spaces between bytes and
  // lowercase are accepted (next line).
  for (const char* bad : {"04:A1", "0x04A1", "UID"})
    EXPECT_NE(FilterError("", bad), "") << bad;
  EXPECT_EQ(FilterError("", "04 a1 b2 0c"), "");

  // The last day counts whole: the range ends at the next local midnight.
  const QDate day(2026, 12, 11);
  // Since and until on the same day give a 24-hour range that starts at that day's local midnight.
  const auto f = std::get<TJournalFilter>(JournalFilterOf("", "", day, day));
  EXPECT_EQ(*f.Until - *f.Since, 24h);
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::milliseconds>(f.Since->time_since_epoch()).count(),
      QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch());
  // An until day before the since day is refused.
  EXPECT_NE(FilterError("", "", day, day.addDays(-1)), "");
}

// Each test gets a fresh temporary folder with its own SQLite journal, so records never leak
// between tests.
class TJournalDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    auto journal = OpenSqliteJournal(Path("journal.sqlite3"));
    ASSERT_TRUE(journal) << journal.error().Message;
    Journal = std::move(journal).value();
  }
  std::string Path(const char* AName) const { return (FDir.path() + "/" + AName).toStdString(); }
  // Every record shares the same station, operator, port, firmware, card type and code position;
  // only UID, code, time and check outcome vary. An ASSERT failing here ends this helper, not the
  // calling test.
  void Add(const char* AUid, const char* ACodeHex, Clock::time_point ATime,
           TCheckOutcome AVerify = TCheckOutcome::Verified) {
    TJournalRecord r;
    r.Time = ATime;
    r.Station = "station";
    r.Login = "operator";
    r.ReaderPort = "/dev/pts/3";
    r.Firmware = "Kiren-M1 v5.3";
    r.CardUid = AUid;
    r.CardType = "Mifare Classic 1K";
    r.Block = 4;
    r.Offset = 0;
    r.Size = 4;
    r.CodeHex = ACodeHex;
    r.ResultText = "Операция выполнена успешно";
    r.Verify = AVerify;
    ASSERT_TRUE(Journal->Append(r));
  }
  // Finds a child by object name; a miss is recorded as a failure but nullptr is still returned,
  // so the caller's dereference would crash.
  template <typename T>
  T* Get(TJournalDialog& ADialog, const char* AName) const {
    T* w = ADialog.findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }
  // The card UIDs of the dialog's rows, in the order it holds them.
  static std::vector<std::string> Uids(const TJournalDialog& ADialog) {
    std::vector<std::string> out;
    for (const auto& r : ADialog.Rows())
      out.push_back(r.CardUid);
    return out;
  }

  QTemporaryDir FDir;
  std::unique_ptr<IJournal> Journal;
  // Read once per test, so offsets such as Now - 72h and Now - 1h all count back from the same
  // moment.
  const Clock::time_point Now = Clock::now();
};

// Added out of time order (72h, 1h, 2h ago) so the expected newest-first order (D, C 2h, C 72h)
// must come from sorting.
TEST_F(TJournalDialogTest, NewestFirstAndFilters) {
  Add("04A1B20C", "12C", Now - 72h);
  Add("04A1B20D", "12D", Now - 1h, TCheckOutcome::ReaderReportsOther);
  Add("04A1B20C", "12D", Now - 2h);
  TJournalDialog dialog(Journal.get(), {});
  EXPECT_EQ(Uids(dialog), (std::vector<std::string>{"04A1B20D", "04A1B20C", "04A1B20C"}));
  EXPECT_FALSE(dialog.InfoIsError());
  EXPECT_EQ(dialog.InfoText(), QStringLiteral("Записей: 3"));
  auto* table = Get<QTableWidget>(dialog, "tblRows");
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("04A1B20D"));
  // Column 3 shows the code in decimal: 0x12D is 301.
  EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("301"));
  // A row whose check failed stands out in red.
  EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_NE(table->item(1, 0)->foreground().color(), QColor(255, 0, 0));

  auto* code = Get<QLineEdit>(dialog, "edtCode");
  auto* uid = Get<QLineEdit>(dialog, "edtUid");
  auto* find = Get<QPushButton>(dialog, "btnFind");
  // Decimal 301 matches the stored hex 12D, which selects D and the C record from 2h ago.
  code->setText("301");  // decimal, as the card-code field shows it
  find->click();
  EXPECT_EQ(Uids(dialog), (std::vector<std::string>{"04A1B20D", "04A1B20C"}));
  uid->setText("04 a1 b2 0c");
  find->click();
  EXPECT_EQ(Uids(dialog), (std::vector<std::string>{"04A1B20C"}));
  code->clear();
  // Return in a filter field searches like the button; with the code cleared, both C records
  // match.
  QTest::keyClick(uid, Qt::Key_Return);
  EXPECT_EQ(dialog.Rows().size(), 2u);

  // Days: the row of three days ago is left out by a range of the last two days.
  uid->clear();
  Get<QCheckBox>(dialog, "chSince")->setChecked(true);
  EXPECT_TRUE(Get<QDateEdit>(dialog, "deSince")->isEnabled());
  // Since yesterday until today keeps the records from 1h and 2h ago and drops the one from 72h
  // ago.
  Get<QDateEdit>(dialog, "deSince")->setDate(QDate::currentDate().addDays(-1));
  Get<QCheckBox>(dialog, "chUntil")->setChecked(true);
  Get<QDateEdit>(dialog, "deUntil")->setDate(QDate::currentDate());
  find->click();
  EXPECT_EQ(Uids(dialog), (std::vector<std::string>{"04A1B20D", "04A1B20C"}));
  // An until day before since is the refused range from the filter test, so the result is an error
  // with no rows.
  Get<QDateEdit>(dialog, "deUntil")->setDate(QDate::currentDate().addDays(-2));
  find->click();
  EXPECT_TRUE(dialog.Rows().empty());
  EXPECT_TRUE(dialog.InfoIsError());
  EXPECT_EQ(table->rowCount(), 0);

  // A code that is no number is said in red; nothing is shown.
  Get<QCheckBox>(dialog, "chSince")->setChecked(false);
  Get<QCheckBox>(dialog, "chUntil")->setChecked(false);
  code->setText("12;5");
  // Refresh reports the refused code by returning false and quotes the bad text in the red line.
  EXPECT_FALSE(dialog.Refresh());
  EXPECT_TRUE(dialog.InfoIsError());
  EXPECT_TRUE(dialog.InfoText().contains("12;5"));
  EXPECT_EQ(table->rowCount(), 0);
}

// A row changed behind the journal's back is shown marked as damaged, in red.
TEST_F(TJournalDialogTest, ARowChangedOutsideTheProgramIsShownDamaged) {
  Add("04A1B20C", "12C", Now - 2h);
  Add("04A1B20D", "12D", Now - 1h);
  sqlite3* db = nullptr;
  // The same file is opened straight through SQLite, bypassing the journal object, to change a
  // stored value.
  ASSERT_EQ(sqlite3_open(Path("journal.sqlite3").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE journal SET code_dec = '1' WHERE card_uid = '04A1B20D'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TJournalDialog dialog(Journal.get(), {});
  auto* table = Get<QTableWidget>(dialog, "tblRows");
  ASSERT_EQ(table->rowCount(), 2);
  // Row 0 is 04A1B20D, the newest, whose code_dec no longer fits; its status cell names the
  // damage.
  EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("Запись повреждена: не по форме код карты"));
  EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(table->item(1, 5)->text(), QStringLiteral("Проверено"));
}

TEST_F(TJournalDialogTest, ExportsTheFilteredRowsAsCsv) {
  Add("04A1B20C", "12C", Now - 2h);
  Add("04A1B20D", "12D", Now - 1h);
  TJournalDialog dialog(Journal.get(), {});
  const QString file = FDir.path() + "/export.csv";
  QString suggested;
  // Stands in for the save dialog: records the suggested name and answers with a fixed path.
  dialog.SetAskSavePath([&](QWidget*, const QString& ASuggested) {
    suggested = ASuggested;
    return file;
  });
  // Filtering to one UID first shows the export holds only the filtered rows, not the whole
  // journal.
  Get<QLineEdit>(dialog, "edtUid")->setText("04A1B20D");
  Get<QPushButton>(dialog, "btnFind")->click();
  Get<QPushButton>(dialog, "btnExport")->click();
  EXPECT_TRUE(suggested.endsWith(".csv"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray csv = f.readAll();
  // The file opens with the UTF-8 byte order mark.
  EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
  // trimmed() drops the final line break, so a header and one row split into exactly two lines.
  const QList<QByteArray> lines = csv.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);  // header and the one row the filter selects
  EXPECT_TRUE(lines[0].contains(";"));
  EXPECT_TRUE(lines[1].contains("04A1B20D"));
  EXPECT_FALSE(dialog.InfoIsError());
  EXPECT_TRUE(dialog.InfoText().contains("1")) << dialog.InfoText().toStdString();

  // A folder that does not exist: said in red, nothing written.
  EXPECT_FALSE(dialog.ExportCsv(FDir.path() + "/no/such/dir/x.csv"));
  EXPECT_TRUE(dialog.InfoIsError());
  // Cancelling the file dialog writes nothing and says nothing new.
  dialog.SetAskSavePath([](QWidget*, const QString&) { return QString(); });
  const QString before = dialog.InfoText();
  Get<QPushButton>(dialog, "btnExport")->click();
  EXPECT_EQ(dialog.InfoText(), before);
}

// The export is the user's alone (0600) and replaces a link planted at its name instead of
// writing through it; the check box gives the values as they are.
TEST_F(TJournalDialogTest, ExportIsPrivateAndPlainOnRequest) {
  Add("04A1B20C", "12C", Now);
  TJournalDialog dialog(Journal.get(), {});
  const QString victim = FDir.path() + "/victim.txt";
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  const QString file = FDir.path() + "/export.csv";
  // export.csv is a symbolic link to victim.txt before the export runs.
  ASSERT_TRUE(QFile::link(victim, file));
  dialog.SetAskSavePath([&](QWidget*, const QString&) { return file; });
  auto* plain = Get<QCheckBox>(dialog, "chCsvPlain");
  EXPECT_EQ(plain->text(), QStringLiteral("Значения без защиты для электронных таблиц"));
  EXPECT_FALSE(plain->isChecked());
  Get<QPushButton>(dialog, "btnExport")->click();
  EXPECT_FALSE(dialog.InfoIsError()) << dialog.InfoText().toStdString();

  struct stat st {};
  // lstat does not follow links, so a regular file here shows the link itself was replaced; its
  // permission bits must be exactly 0600.
  ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile target(victim);
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), QByteArray("keep me"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // By default the UID is written as a ="…" formula inside a quoted field, its inner quotes
  // doubled.
  EXPECT_TRUE(f.readAll().contains(";\"=\"\"04A1B20C\"\"\";"));
  f.close();

  // With the box checked the same path is overwritten with bare values, and no '=' remains
  // anywhere in the file.
  plain->setChecked(true);
  Get<QPushButton>(dialog, "btnExport")->click();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray csv = f.readAll();
  EXPECT_TRUE(csv.contains(";04A1B20C;")) << csv.toStdString();
  EXPECT_FALSE(csv.contains("=")) << csv.toStdString();
}

// Enter presses the focused button ("Экспорт в CSV…", "Закрыть"); in the filter fields it runs
// the search.
TEST_F(TJournalDialogTest, EnterPressesTheFocusedButton) {
  // Codes are stored with a leading zero, as a writer may give them.
  Add("04A1B20C", "012C", Now);
  TJournalDialog dialog(Journal.get(), QString());
  int asked = 0;
  dialog.SetAskSavePath([&](QWidget*, const QString&) {
    ++asked;
    return QString();
  });
  // Shown and exposed so that focus and key presses reach the widgets.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // A record added after the dialog opened: two rows after Return prove Return ran a new query.
  Add("04A1B20D", "012D", Now);
  auto* code = Get<QLineEdit>(dialog, "edtCode");
  code->setFocus();
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_EQ(dialog.Rows().size(), 2u);
  auto* exportButton = Get<QPushButton>(dialog, "btnExport");
  exportButton->setFocus();
  // Return on the focused export button asks for a path once; the empty answer cancels the export.
  QTest::keyClick(exportButton, Qt::Key_Return);
  EXPECT_EQ(asked, 1);
  auto* close = Get<QPushButton>(dialog, "btnClose");
  close->setFocus();
  QTest::keyClick(close, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TJournalDialogTest, WithoutJournalSaysWhyAndCloses) {
  // A null journal with a reason: the dialog shows the reason as an error, disables export and
  // Refresh returns false.
  TJournalDialog dialog(nullptr, QStringLiteral("Журнал занят другой программой."));
  dialog.show();
  EXPECT_TRUE(dialog.InfoIsError());
  EXPECT_EQ(dialog.InfoText(), QStringLiteral("Журнал занят другой программой."));
  EXPECT_FALSE(Get<QPushButton>(dialog, "btnExport")->isEnabled());
  EXPECT_FALSE(dialog.Refresh());
  Get<QPushButton>(dialog, "btnClose")->click();
  EXPECT_FALSE(dialog.isVisible());
}

// Reuses the reader window fixture to reach the main window's own journal.
class TWindowJournalTest : public TWindowReaderTest {};

TEST_F(TWindowJournalTest, MenuOpensOneJournalWindowOverTheWindowsJournal) {
  CreateWindow();
  ASSERT_NE(Window->Journal(), nullptr) << Window->JournalError().toStdString();
  EXPECT_TRUE(QFile::exists(JournalPath()));
  Action("miJournal")->trigger();
  auto* dialog = Window->findChild<TJournalDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->InfoText(), QStringLiteral("Записей: 0"));
  // ShowJournalDialog returns the already open dialog rather than a second one.
  EXPECT_EQ(Window->ShowJournalDialog(), dialog);  // the same window again, refreshed
  dialog->close();
  // Letting the event loop run and flushing deferred deletes shows that closing the dialog deletes
  // it.
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Window->findChild<TJournalDialog*>(), nullptr);
}

TEST_F(TWindowJournalTest, JournalThatCannotOpenIsSaidInItsWindow) {
  ASSERT_TRUE(QFile(JournalPath()).open(QIODevice::WriteOnly));
  {
    QFile f(JournalPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Plain text in place of a database file, so opening the journal at window start fails.
    f.write("not a database, only text that fills the header of the file");
  }
  CreateWindow();
  EXPECT_EQ(Window->Journal(), nullptr);
  EXPECT_FALSE(Window->JournalError().isEmpty());
  // Even without a journal a dialog is returned, and it shows the window's open error.
  TJournalDialog* dialog = Window->ShowJournalDialog();
  EXPECT_TRUE(dialog->InfoIsError());
  EXPECT_EQ(dialog->InfoText(), Window->JournalError());
}

// Reading a sector trailer shows its access conditions in words; a data block clears them.
TEST_F(TWindowJournalTest, TrailerReadShowsAccessConditions) {
  WriteSmbConf("REROD");  // the block-read tab
  Firmware.PutCard(sim::NewClassic1K({0x04, 0xA1, 0xB2, 0x0C}));
  StartReader({});
  CreateWindow();
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  Get<QPushButton>("bOpen")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, 15000));
  auto* memo = Get<QPlainTextEdit>("mAccessConditions");
  // Clears the status first so the wait sees only this read's message.
  const auto read = [&](int ABlock) {
    Window->Status().Clear();
    Get<QSpinBox>("seReadBlock")->setValue(ABlock);
    Get<QPushButton>("btnReadBlock")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, 15000));
    EXPECT_EQ(StatusText(), QStringLiteral("Операция выполнена успешно"));
  };
  // Block 7 is the last block of sector 1 (blocks 4–7), its trailer.
  read(7);
  EXPECT_TRUE(Edit("edtValueBlock")->text().contains("FF 07 80 69"));
  const QString text = memo->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Блок 7 — трейлер сектора 1\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("байты 6–8 FF 07 80"))) << text.toStdString();
  // The text names the sector's data blocks, such as block 4.
  EXPECT_TRUE(text.contains(QStringLiteral("Блок 4"))) << text.toStdString();
  EXPECT_TRUE(memo->isReadOnly());
  // With KIREN_TRAILER_SHOT set to a file name, the window is saved there (run under Xvfb with
  // QT_QPA_PLATFORM=xcb to see the fonts an operator sees).
  if (const QString shot = qEnvironmentVariable("KIREN_TRAILER_SHOT"); !shot.isEmpty()) {
    Window->show();
    Get<QTabWidget>("PageControl1")->setCurrentWidget(Get<QWidget>("tsReadBlock"));
    // Gives the window time to paint the tab before it is grabbed.
    QTest::qWait(100);
    EXPECT_TRUE(Window->grab().save(shot)) << shot.toStdString();
  }
  // Block 4 is a data block, so the memo empties.
  read(4);
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  // The tab's own controls stay where they were.
  EXPECT_TRUE(Edit("edtValueBlock")->isReadOnly());
}

}  // namespace
}  // namespace kiren::test
