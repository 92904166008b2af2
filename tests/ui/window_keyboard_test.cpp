// Where the operator used to trip in the window: the keyboard (Enter on a focused button,
// accelerators, F10 and Alt), the message without a reader, Qt's own texts in Russian, long
// messages in the status bar, and a status history that tells the cards apart.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <set>

#include "sim/card.h"
#include "ui/connection_end.h"
#include "ui/keyboard_access.h"
#include "ui/qt_translations.h"
#include "window_fixture.h"

namespace kiren::test {
namespace {

constexpr int kWaitMs = 15000;
const QString kOk = QStringLiteral("Операция выполнена успешно");

class TWindowKeys : public TWindowReaderTest {
 protected:
  void SetUp() override {
    TWindowReaderTest::SetUp();
    Firmware.PutCard(sim::NewClassic1K({0x04, 0xA1, 0xB2, 0x0C}));
    StartReader({});
  }
  // Focuses AButton and presses Enter on it.
  void PressEnterOn(QPushButton* AButton) {
    AButton->setFocus();
    QTest::keyClick(AButton, Qt::Key_Return);
  }
  QString WaitForStatus() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !StatusText().isEmpty(); }, kWaitMs));
    return StatusText();
  }
  QChar Mnemonic(const QString& AText) const {
    const QKeySequence key = QKeySequence::mnemonic(AText);
    return key.isEmpty() ? QChar() : QChar(key[0].key()).toLower();
  }
  // AText has an accelerator whose letter no text of ALetters took; the letter joins them.
  void ExpectOwnLetter(const QString& AText, std::set<QChar>& ALetters) const {
    SCOPED_TRACE(AText.toStdString());
    const QChar letter = Mnemonic(AText);
    EXPECT_FALSE(letter.isNull());
    EXPECT_TRUE(ALetters.insert(letter).second);
  }
};

TEST(WithMnemonics, FirstFreeWordInitialThenAnyFreeLetter) {
  EXPECT_EQ(WithMnemonics({"Файл", "Сервис", "Справка", "Параметры эмиссии", "Эмиссия карт",
                           "Эмиссия карт", "Чтение блока"}),
            QStringList({"&Файл", "&Сервис", "С&правка", "Параметры &эмиссии", "Эмиссия &карт",
                         "Э&миссия карт", "&Чтение блока"}));
  // An accelerator already given is kept and its letter is taken; "&&" is a plain '&'.
  EXPECT_EQ(WithMnemonics({"Ф&айл", "Архив", "A && B"}),
            QStringList({"Ф&айл", "А&рхив", "&A && B"}));
  EXPECT_EQ(WithMnemonics({"ab", "ba", "ab"}), QStringList({"&ab", "&ba", "ab"}));
}

// Every menu and tab has an accelerator of its own, every menu item one within its menu; F10
// and a lone Alt open the menu bar on its first menu.
TEST_F(TWindowKeys, MenusAndTabsHaveAccelerators) {
  CreateWindow();
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  std::set<QChar> barLetters;
  QMenuBar* bar = Window->menuBar();
  for (QAction* menu : bar->actions()) {
    ExpectOwnLetter(menu->text(), barLetters);
    SCOPED_TRACE(menu->text().toStdString());
    std::set<QChar> itemLetters;
    for (QAction* item : menu->menu()->actions())
      if (!item->isSeparator())
        ExpectOwnLetter(item->text(), itemLetters);
  }
  auto* tabs = Get<QTabWidget>("PageControl1");
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->isTabVisible(i))
      ExpectOwnLetter(tabs->tabText(i), barLetters);

  // A tab's accelerator brings it to the front and leaves the menu bar alone.
  const int codeTab = tabs->indexOf(Get<QWidget>("tsEmission"));
  const QChar codeLetter = Mnemonic(tabs->tabText(codeTab));
  ASSERT_FALSE(codeLetter.isNull());
  tabs->setCurrentIndex(0);
  Edit("beKey")->setFocus();
  QTest::keyPress(Edit("beKey"), Qt::Key_Alt);
  QTest::sendKeyEvent(QTest::Click, Edit("beKey"),
                      static_cast<Qt::Key>(codeLetter.toUpper().unicode()), QString(codeLetter),
                      Qt::AltModifier);
  QTest::keyRelease(Edit("beKey"), Qt::Key_Alt);
  EXPECT_EQ(tabs->currentIndex(), codeTab);
  QTest::qWait(10);
  EXPECT_EQ(bar->activeAction(), nullptr);

  for (const Qt::Key key : {Qt::Key_F10, Qt::Key_Alt}) {
    SCOPED_TRACE(key);
    Edit("beCardCode")->setFocus();
    QTest::keyClick(Edit("beCardCode"), key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() != nullptr; }, kWaitMs));
    EXPECT_EQ(bar->activeAction(), bar->actions().first());
    if (auto* popup = QApplication::activePopupWidget())
      popup->close();
    bar->setActiveAction(nullptr);
    QTest::qWait(10);
  }
}

// Enter on a focused button presses it: "Открыть" connects, "Записать" writes the card.
TEST_F(TWindowKeys, EnterPressesTheFocusedButton) {
  CreateWindow();
  for (QPushButton* button : Window->findChildren<QPushButton*>())
    EXPECT_TRUE(button->autoDefault()) << button->objectName().toStdString();
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  PressEnterOn(Get<QPushButton>("bOpen"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));
  Edit("beBlockNo")->setText("4");
  Edit("beCardCode")->setText("300");
  Window->Status().Clear();
  PressEnterOn(Get<QPushButton>("bEmitCard"));
  EXPECT_EQ(WaitForStatus(), kOk);
  EXPECT_EQ(Edit("beCardCode")->text(), QStringLiteral("301"));
}

// The status history names the card and the code of each card operation, so that ten
// successes are ten different lines.
TEST_F(TWindowKeys, HistoryLinesNameTheCardAndTheCode) {
  CreateWindow();
  ASSERT_TRUE(Window->SelectPort(QString::fromStdString(Host->PortName())));
  Get<QPushButton>("bOpen")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));
  Edit("beBlockNo")->setText("4");
  Edit("beCardCode")->setText("300");
  Window->Status().Clear();
  Get<QPushButton>("bEmitCard")->click();
  ASSERT_EQ(WaitForStatus(), kOk);
  Firmware.RemoveCard();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->CardIsHere(); }, kWaitMs));
  Firmware.PutCard(sim::NewClassic1K({0x04, 0xA1, 0xB2, 0x0D}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Window->CardIsHere(); }, kWaitMs));
  Get<QCheckBox>("chHex")->setChecked(true);
  Edit("beCardCode")->setText("12D");
  Window->Status().Clear();
  Get<QPushButton>("bEmitCard")->click();
  ASSERT_EQ(WaitForStatus(), kOk);
  const QStringList history = Window->Status().Journal();
  ASSERT_GE(history.size(), 2);
  EXPECT_TRUE(
      history[history.size() - 2].endsWith("[UID 04A1B20C, код 300] Операция выполнена успешно"))
      << history[history.size() - 2].toStdString();
  EXPECT_TRUE(history.back().endsWith("[UID 04A1B20D, код 0x12D] Операция выполнена успешно"))
      << history.back().toStdString();
}

// Without a reader the port list is empty; "Открыть" then says to plug the reader in, not
// "Порт  не найден".
TEST_F(TWindowKeys, NoReaderSaysToPlugItIn) {
  Ports.clear();
  CreateWindow();
  Window->Status().Clear();
  Get<QPushButton>("bOpen")->click();
  EXPECT_EQ(WaitForStatus().toStdString(), kNoReaderText);
  EXPECT_EQ(StatusColor(), TStatusInformer::kErrorColor);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->Connected(); }, kWaitMs));
  const TConnectionEnd named{TEndReason::PortNotFound, "ttyACM3", "", 0, {}};
  EXPECT_EQ(ConnectionEndText(named), "Порт ttyACM3 не найден");
}

// Qt's own dialogs (the CSV file dialog among them) speak Russian once its translations are
// loaded.
TEST(QtTranslations, FileDialogInRussian) {
  ASSERT_TRUE(LoadQtTranslations(*QCoreApplication::instance()))
      << "qt6-translations-l10n is not installed";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QStringList texts;
  for (QAbstractButton* b : buttons->buttons())
    texts << b->text().remove(QLatin1Char('&'));
  EXPECT_TRUE(texts.contains(QStringLiteral("Сохранить"))) << texts.join(",").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Отмена"))) << texts.join(",").toStdString();
}

}  // namespace
}  // namespace kiren::test
