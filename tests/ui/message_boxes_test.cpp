/*
 * Tests the message-box layer: TQtMessageSink turns Info, Warning and Question calls into
 * TMsgBoxRequest values handed to a replaceable display function, and ShowMsgBox builds and runs
 * the real QMessageBox. Tests that need no window swap in a recording display through
 * TAutoDisplay, which puts the previous display back when the test ends. Tests of the real box
 * queue a timer that finds the active modal widget, reads its state and presses a button, because
 * ShowMsgBox blocks until the box closes. One test calls the sink from a worker thread and checks
 * that the box runs on the GUI thread while the worker waits.
 */
#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

namespace kiren {
namespace {

// Installs an automatic display for one test and restores the one before.
class TAutoDisplay {
 public:
  // SetMsgBoxDisplay returns the display it replaces; keeping it in FOld lets the destructor
  // restore it, so a recording display never outlives its test.
  explicit TAutoDisplay(TMsgBoxDisplay ADisplay) : FOld(SetMsgBoxDisplay(std::move(ADisplay))) {}
  ~TAutoDisplay() { SetMsgBoxDisplay(FOld); }

 private:
  TMsgBoxDisplay FOld;
};

TEST(QtMessageSink, CaptionsAndKindsOnTheGuiThread) {
  std::vector<TMsgBoxRequest> shown;
  // The recording display answers true, so Question returns true without any window; Info and
  // Warning get their captions from the sink, while Question keeps the caption passed in.
  TAutoDisplay display([&](const TMsgBoxRequest& R) {
    shown.push_back(R);
    return true;
  });
  TQtMessageSink sink;
  sink.Info("инфо");
  sink.Warning("внимание");
  EXPECT_TRUE(sink.Question("Вопрос", "Продолжить?"));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Kind, TMsgKind::Info);
  EXPECT_EQ(shown[0].Caption, QStringLiteral("Информация"));
  EXPECT_EQ(shown[0].Text, QStringLiteral("инфо"));
  EXPECT_EQ(shown[1].Kind, TMsgKind::Warning);
  EXPECT_EQ(shown[1].Caption, QStringLiteral("Предупреждение"));
  EXPECT_EQ(shown[2].Kind, TMsgKind::Question);
  EXPECT_EQ(shown[2].Caption, QStringLiteral("Вопрос"));
  EXPECT_EQ(shown[2].Text, QStringLiteral("Продолжить?"));
}

TEST(QtMessageSink, WorkerThreadBlocksUntilTheBoxIsClosed) {
  std::atomic<bool> returned{false};
  bool shownOnGuiThread = false;
  bool workerWaitedWhileShown = false;
  // This display runs while the worker is still inside Question; the 200 ms wait stands in for an
  // open box, and if the worker had already returned, workerWaitedWhileShown would end up false.
  TAutoDisplay display([&](const TMsgBoxRequest&) {
    shownOnGuiThread = QThread::currentThread() == qApp->thread();
    QTest::qWait(200);  // the box stays open a while
    workerWaitedWhileShown = !returned;
    return true;
  });
  TQtMessageSink sink;
  bool answer = false;
  std::thread worker([&] {
    answer = sink.Question("Вопрос", "Да?");
    returned = true;
  });
  // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it polls, which is what lets the
  // worker's request reach the GUI thread and run the display; join only follows once the worker
  // has returned.
  QTRY_VERIFY_WITH_TIMEOUT(returned, 10000);
  worker.join();
  EXPECT_TRUE(shownOnGuiThread);
  EXPECT_TRUE(workerWaitedWhileShown);
  EXPECT_TRUE(answer);
}

// The real box: icon, caption, Russian button texts and the answer.
TEST(ShowMsgBox, QuestionBoxHasYesNoInRussian) {
  struct TCase {
    const char* Click;
    bool Answer;
  };
  for (const TCase c : {TCase{"Да", true}, TCase{"Нет", false}}) {
    QStringList buttons;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    // ShowMsgBox runs its own modal loop, so the check is queued beforehand; the zero-delay timer
    // fires inside that loop while the box is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      icon = box->icon();
      modality = box->windowModality();
      QAbstractButton* toClick = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        buttons << b->text();
        // The button is matched by its visible text, so the test also proves the Russian labels.
        if (b->text() == QString::fromUtf8(c.Click))
          toClick = b;
      }
      if (toClick)
        toClick->click();
    });
    const bool answer = ShowMsgBox(TMsgKind::Question, "Вопрос", "Записать?");
    EXPECT_EQ(answer, c.Answer) << c.Click;
    EXPECT_EQ(caption, QStringLiteral("Вопрос"));
    // A question box carries the Warning icon, not the Question one.
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    // Sorting makes the check independent of the platform's button order.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Да", "Нет"}));
  }
}

// Enter presses the default button: "Да" for a question, "Нет" for a cautious one (through the
// window's sink, as the window asks it).
TEST(ShowMsgBox, EnterGivesTheDefaultAnswer) {
  struct TCase {
    bool Cautious;
    const char* Default;
    bool Answer;
  };
  // A plain question defaults to "Да" (true); a cautious one defaults to "Нет" (false).
  for (const TCase c : {TCase{false, "Да", true}, TCase{true, "Нет", false}}) {
    SCOPED_TRACE(c.Default);
    QString defaultText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      if (box->defaultButton())
        defaultText = box->defaultButton()->text();
      // Return activates the default button, so the answer equals the default's meaning.
      QTest::keyClick(box, Qt::Key_Return);
    });
    TQtMessageSink sink;
    const bool answer = c.Cautious ? sink.CautiousQuestion("Вопрос", "Записать?")
                                   : sink.Question("Вопрос", "Записать?");
    EXPECT_EQ(answer, c.Answer);
    EXPECT_EQ(defaultText, QString::fromUtf8(c.Default));
  }
}

TEST(ShowMsgBox, InformationBoxHasOneOkButton) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttonCount = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    buttonCount = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  ShowMsgBox(TMsgKind::Info, "Информация", "текст");
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttonCount, 1);
}

// A box quoting the reader shows its text as it is: markup is not rendered.
TEST(ShowMsgBox, TextIsPlain) {
  // Tags, an escape sequence and a link: rendered as rich text, the label would not hold this
  // exact string.
  const QString text = QStringLiteral("<b>x</b>\x1b[2J <a href=\"http://x\">y</a>");
  Qt::TextFormat format = Qt::AutoText;
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    format = box->textFormat();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
      shown = label->textFormat() == Qt::PlainText ? label->text() : QString();
    box->button(QMessageBox::Ok)->click();
  });
  ShowMsgBox(TMsgKind::Info, "Информация", text);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown, text);
}

// A modeless window over the main one that closes and destroys itself when it loses the
// activation, as the About box does.
class TSelfClosingPopup : public QDialog {
 public:
  explicit TSelfClosingPopup(QWidget* AOwner) : QDialog(AOwner) {
    // With WA_DeleteOnClose, closing schedules the dialog's deletion, which the QPointer in the
    // test observes.
    setAttribute(Qt::WA_DeleteOnClose);
  }

 protected:
  bool event(QEvent* AEvent) override {
    // Only a visible popup closes; the flag test keeps a hidden one from reacting.
    if (AEvent->type() == QEvent::WindowDeactivate && isVisible())
      close();
    return QDialog::event(AEvent);
  }
};

TEST(ShowMsgBox, BoxOverAClosingPopupBelongsToTheMainWindow) {
  QWidget mainWindow;
  mainWindow.show();
  QPointer<TSelfClosingPopup> popup = new TSelfClosingPopup(&mainWindow);
  popup->show();
  popup->activateWindow();
  // The popup must be the active window first, so that the box opening later deactivates and
  // closes it.
  QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == popup, 5000);
  QWidget* owner = nullptr;
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // The box's parent is read while it is open; the test expects the main window, not the popup
    // that closed under it.
    owner = box->parentWidget();
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(ShowMsgBox(TMsgKind::Question, "Вопрос", "Записать?"));
  EXPECT_EQ(owner, &mainWindow);
  // Flushing deferred deletes destroys the popup before mainWindow leaves scope; if that already
  // happened, popup is null and delete does nothing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete popup;
}

}  // namespace
}  // namespace kiren
