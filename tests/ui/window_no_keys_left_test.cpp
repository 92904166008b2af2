// Every key-carrying operation of the window against a virtual reader, with the default
// settings, leaves none of its keys in the debug log, the journal, settings.ini or any other
// file under the test's folder, nor in any text the window shows outside the key fields.
#include <QAbstractButton>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <algorithm>

#include "logging/dbg_logger.h"
#include "sim/card.h"
#include "support/key_search.h"
#include "ui/main_window_batch.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

constexpr int kWaitMs = 30000;

// The fields the operator types keys into: they hold them by design.
const char* const kKeyFields[] = {"beKey",     "beKeyA",       "beKeyB",
                                  "beOldKeyB", "medtPassword", "medtReadBlockPassword"};

class TWindowNoKeysLeft : public TWindowReaderTest {
 protected:
  void SetUp() override {
    TWindowReaderTest::SetUp();
    StartReader({});
    WriteSmbConf("REROD");  // the block-read and issue tabs
  }

  // What the window shows now outside the key fields: every widget's text, the status bar's
  // panels, the informer's journal and the boxes it raised.
  void KeepShownTexts(const std::string& AAfter) {
    QString shown;
    for (const QWidget* w : Window->findChildren<QWidget*>()) {
      if (std::find(std::begin(kKeyFields), std::end(kKeyFields), w->objectName()) !=
          std::end(kKeyFields))
        continue;
      shown += w->toolTip() + "\n" + w->windowTitle() + "\n";
      if (const auto* e = qobject_cast<const QLineEdit*>(w))
        shown += e->text() + "\n";
      else if (const auto* l = qobject_cast<const QLabel*>(w))
        shown += l->text() + "\n";
      else if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
        shown += p->toPlainText() + "\n";
      else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        shown += b->text() + "\n";
      else if (const auto* list = qobject_cast<const QListWidget*>(w))
        for (int i = 0; i < list->count(); ++i)
          shown += list->item(i)->text() + "\n";
    }
    const TPanelStatusBar* bar = Window->Status().StatusBar();
    for (int i = 0; i < bar->PanelCount(); ++i)
      shown += bar->Panel(i).Text + "\n";
    shown += Window->Status().Journal().join("\n");
    for (const auto& box : Sink->Boxes())
      shown += QString::fromStdString(box.Caption + "\n" + box.Text + "\n");
    FShown.push_back({"the window's texts after " + AAfter, shown.toStdString()});
  }
  // Clicks AButton (or triggers AAction) and waits for the informer's next message.
  void Run(const std::string& AWhat, QObject* AControl) {
    Window->Status().Clear();
    if (auto* button = qobject_cast<QAbstractButton*>(AControl))
      button->click();
    else
      qobject_cast<QAction*>(AControl)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, kWaitMs)) << AWhat;
    KeepShownTexts(AWhat);
  }

  std::vector<TSearched> FShown;
};

TEST_F(TWindowNoKeysLeft, NoKeyInAnyPlaceAfterEveryKeyCarryingOperation) {
  Firmware.PutCard(sim::NewClassic1K({0x04, 0xA1, 0xB2, 0x0C}));
  CreateWindow();
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  Get<QPushButton>("bOpen")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));

  Edit("beBlockNo")->setText("4");
  Edit("beOffset")->setText("0");
  Edit("beSize")->setText("4");
  Edit("beKey")->setText(QStringLiteral("Kж8#Qз"));
  Run("the emission parameters", Get<QPushButton>("bWritePercoStt"));
  EXPECT_EQ(Firmware.EmissionParams().Key, (sim::TKey6{0x4B, 0xE6, 0x38, 0x23, 0x51, 0xE7}));

  Edit("beCardCode")->setText("300");
  Edit("beKeyA")->setText("FE 7A FF 13 FE 5C");
  Edit("beKeyB")->setText("6c2e9d41b753");
  Run("the first card-code write", Get<QPushButton>("bEmitCard"));
  Edit("beOldKeyB")->setText("6C 2E 9D 41 B7 53");
  Edit("beKeyA")->setText("C4 19 E8 2B 76 FA");
  Edit("beKeyB")->setText("91D3056EA83F");
  Run("the second card-code write", Get<QPushButton>("bEmitCard"));
  // Refused by the card: neither the transport key A nor this key B opens the sector.
  Edit("beOldKeyB")->setText("q7#Zr!");
  Run("a write with a wrong old key B", Get<QPushButton>("bEmitCard"));
  EXPECT_EQ(StatusColor(), TStatusInformer::kErrorColor);
  Edit("beOldKeyB")->setText("6C 2E 9D 41 B7 53");

  Edit("medtReadBlockPassword")->setText("C419E82B76FA");
  Get<QSpinBox>("seReadBlock")->setValue(7);
  Run("the trailer read", Get<QPushButton>("btnReadBlock"));
  EXPECT_TRUE(Edit("edtValueBlock")->text().contains(QStringLiteral(" 78 77 88 00 ")));

  Edit("medtPassword")->setText("3E 5D 71 C9 0B 84");
  Run("issuing", Get<QPushButton>("btnIssue"));
  Run("clearing", Action("miClearCard"));

  // A batch of one new card with the second write's keys.
  Firmware.RemoveCard();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->CardIsHere(); }, kWaitMs));
  Get<QSpinBox>("seBatchCount")->setValue(1);
  Get<QPushButton>("btnBatch")->click();
  ASSERT_TRUE(Window->Batch().Run().Armed()) << Get<QLabel>("lBatchProblem")->text().toStdString();
  Firmware.PutCard(sim::NewClassic1K({0x10, 0x00, 0x00, 0x01}));
  const auto handled = [&] {
    const op::TBatchProgress& p = Window->Batch().Run().Progress();
    return p.Written + p.Failed == 1 && !Window->Batch().Run().Busy();
  };
  ASSERT_TRUE(QTest::qWaitFor(handled, kWaitMs))
      << Get<QLabel>("lBatchProgress")->text().toStdString();
  KeepShownTexts("the batch");
  if (!Window->Batch().Run().Done())
    Get<QPushButton>("btnBatch")->click();  // its card failed: the run waits for another

  Window.reset();  // closes the journal and writes what the window keeps at its end
  DbgLogger()->Close();
  std::vector<TSearched> places = FilesUnder(FDir.path().toStdString());
  for (const char* made : {"/settings.ini", "/journal.sqlite3", "/Logs"})
    EXPECT_TRUE(QFile::exists(FDir.path() + made)) << made;
  places.insert(places.end(), FShown.begin(), FShown.end());
  for (const std::string& leak : FindKeys(kRoleKeys, places))
    ADD_FAILURE() << leak;
}

}  // namespace
}  // namespace kiren::test
