// The "Серия" group of the card-code tab against the virtual reader: cards placed one after
// another end verified and journaled, the progress shown; meanwhile the window's other
// card-writing commands are off and the card panel shows what the reader reports; afterwards the
// code field offers the series' next code; a card taken away mid-write is listed with its
// spoiled code. Cards are placed and taken away on the run's own events, never by the clock.
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <set>

#include "base/text_utils.h"
#include "journal/journal.h"
#include "sim/card.h"
#include "ui/main_window_batch.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

constexpr int kWaitMs = 30000;

class TWindowBatch : public TWindowReaderTest {
 protected:
  void SetUp() override {
    TWindowReaderTest::SetUp();
    StartReader({});
    CreateWindow();
    ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
    Get<QPushButton>("bOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->DevInfo().verMajor > 0; }, kWaitMs));
    Window->findChild<QTabWidget*>("PageControl1")
        ->setCurrentWidget(Window->findChild<QWidget*>("tsEmission"));
    Edit("beBlockNo")->setText("4");
    Edit("beSize")->setText("5");
    Edit("beCardCode")->setText("500");
  }

  const op::TBatchProgress& Progress() const { return Window->Batch().Run().Progress(); }
  std::int64_t Handled() const { return Progress().Written + Progress().Failed; }
  QString CardText() const { return Get<QPlainTextEdit>("mCardInfo")->toPlainText(); }

  // Puts a new card with AUid into the field and waits for the run's verdict on it.
  void Place(const std::string& AUid) {
    const std::int64_t before = Handled();
    Bytes uid;
    ASSERT_TRUE(HexStrToBytes(AUid, uid));
    Firmware.PutCard(sim::NewClassic1K(uid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Handled() > before && !Window->Batch().Run().Busy(); },
                                kWaitMs))
        << AUid << ": " << Get<QLabel>("lBatchProgress")->text().toStdString() << " "
        << Get<QLabel>("lBatchProblem")->text().toStdString();
  }
  // Takes the card away and waits until the window has seen the empty field (the reader
  // reports a new card only through it).
  void Take() {
    Firmware.RemoveCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->CardIsHere(); }, kWaitMs));
  }
  // "Записать" of the card code and of the emission parameters.
  bool WriteCommandsEnabled() const {
    return Get<QPushButton>("bEmitCard")->isEnabled() ||
           Get<QPushButton>("bWritePercoStt")->isEnabled();
  }
};

// Five cards: five verified rows with consecutive codes, the group's progress, the card panel
// showing the code the reader reports for each card; "Записать" is off during the run and the
// code field offers the series' next code after it.
TEST_F(TWindowBatch, FiveCardsOneAfterAnother) {
  Get<QSpinBox>("seBatchCount")->setValue(5);
  Get<QPushButton>("btnBatch")->click();
  ASSERT_TRUE(Window->Batch().Run().Armed()) << Get<QLabel>("lBatchProblem")->text().toStdString();
  EXPECT_EQ(Get<QPushButton>("btnBatch")->text(), QStringLiteral("Остановить"));
  for (int i = 1; i <= 5; ++i) {
    const std::string uid = "1000000" + std::to_string(i);
    Place(uid);
    if (i < 5) {
      EXPECT_FALSE(WriteCommandsEnabled()) << "card " << i;
    }
    // The panel shows the card as the reader reports it after its write: the new code.
    const QString code = QStringLiteral("00000001F%1").arg(3 + i);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CardText().contains(code); }, kWaitMs))
        << i << ": " << CardText().toStdString();
    EXPECT_TRUE(CardText().contains(QString::fromStdString("UID: " + uid)));
    if (i < 5)
      Take();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->Batch().Run().Done(); }, kWaitMs));
  EXPECT_EQ(Get<QLabel>("lBatchProgress")->text(), QStringLiteral("Записано 5 из 5"));
  EXPECT_EQ(Get<QProgressBar>("pbBatch")->value(), 5);
  EXPECT_EQ(Get<QProgressBar>("pbBatch")->maximum(), 5);
  EXPECT_EQ(Get<QLabel>("lBatchLast")->text(),
            QStringLiteral("UID 10000005, код 504 (0x00000001F8)"));
  EXPECT_EQ(Get<QPushButton>("btnBatch")->text(), QStringLiteral("Начать серию"));
  EXPECT_FALSE(Get<QLabel>("lBatchProblem")->isVisibleTo(Window.get()));
  EXPECT_FALSE(Get<QListWidget>("lwBatchFailed")->isVisibleTo(Window.get()));
  EXPECT_TRUE(Get<QPushButton>("bEmitCard")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>("bWritePercoStt")->isEnabled());
  EXPECT_EQ(Edit("beCardCode")->text(), QStringLiteral("505"));
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("CardCode=505")))
      << SettingsText().toStdString();

  auto rows = Window->Journal()->Query({});
  ASSERT_TRUE(rows.ok());
  std::set<std::string> codes;
  for (const auto& row : rows.value()) {
    EXPECT_EQ(row.Verify, TCheckOutcome::Verified) << row.CardUid;
    codes.insert(row.CodeDec);
  }
  EXPECT_EQ(codes, (std::set<std::string>{"500", "501", "502", "503", "504"}));
  EXPECT_EQ(Window->Journal()->AllocateCode("main").value(), 505u);
}

// A card taken away after its code block: the group says it left the field with its spoiled
// code and lists it; stopped, the run gives the commands back and the code field moves past
// every code handed out (a hexadecimal field stays hexadecimal).
TEST_F(TWindowBatch, CardTakenAwayMidWriteIsListedWithItsSpoiledCode) {
  Get<QCheckBox>("chHex")->setChecked(true);
  Edit("beCardCode")->setText("1F4");  // 500
  Get<QCheckBox>("chBatchUntilStopped")->setChecked(true);
  Get<QPushButton>("btnBatch")->click();
  ASSERT_TRUE(Window->Batch().Run().Armed()) << Get<QLabel>("lBatchProblem")->text().toStdString();
  EXPECT_FALSE(WriteCommandsEnabled());

  Firmware.PullCardAfterWrites(1);
  Place("20000001");
  Take();
  Place("20000002");
  EXPECT_EQ(Progress().Written, 1);
  EXPECT_EQ(Progress().Failed, 1);
  EXPECT_TRUE(Get<QLabel>("lBatchProblem")
                  ->text()
                  .startsWith(QStringLiteral("UID 20000001: Карта убрана из поля во время записи, "
                                             "код 500 (0x00000001F4) испорчен")))
      << Get<QLabel>("lBatchProblem")->text().toStdString();
  auto* list = Get<QListWidget>("lwBatchFailed");
  EXPECT_TRUE(list->isVisibleTo(Window.get()));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(
      list->item(0)->text(),
      QStringLiteral(
          "UID 20000001, код 500 (0x00000001F4), испорчен: Карта убрана из поля во время записи"));

  Get<QPushButton>("btnBatch")->click();  // stop
  EXPECT_FALSE(Window->Batch().Run().Armed());
  EXPECT_TRUE(QTest::qWaitFor([&] { return WriteCommandsEnabled(); }, kWaitMs));
  EXPECT_EQ(list->count(), 1) << "the list stays until the next run";
  EXPECT_EQ(Edit("beCardCode")->text(), QStringLiteral("1F6"));
}

// The button stops an armed run; nothing is written.
TEST_F(TWindowBatch, StopButtonDisarms) {
  Get<QPushButton>("btnBatch")->click();
  ASSERT_TRUE(Window->Batch().Run().Armed());
  Get<QPushButton>("btnBatch")->click();
  EXPECT_FALSE(Window->Batch().Run().Armed());
  EXPECT_EQ(Get<QPushButton>("btnBatch")->text(), QStringLiteral("Начать серию"));
  EXPECT_EQ(Get<QLabel>("lBatchProgress")->text(), QStringLiteral("Записано 0 из 50"));
}

}  // namespace
}  // namespace kiren::test
