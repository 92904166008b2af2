/*
 * Tests TStatusInformer, which shows messages in one panel of a TPanelStatusBar, keeps a journal
 * of the last ten timestamped lines and can send messages to message boxes instead. The fixture
 * swaps the global message sink for TRecordingSink so boxes become recorded strings, builds a
 * 400-pixel bar with panel 0 of width 100 and a last panel 1, installs a double-click handler that
 * counts calls, then attaches the informer to panel 1. TearDown destroys the informer before
 * restoring the old sink. Further tests cover line shortening, journal trimming, colours and
 * timeouts per kind, double-click routing, box mode, detaching, and lifetime when the bar goes
 * first.
 */
#include "ui/status_informer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "base/message_sink.h"

namespace kiren {
namespace {

// Records the boxes instead of showing them.
class TRecordingSink : public IMessageSink {
 public:
  void Info(const std::string& AText) override { Infos.push_back(AText); }
  void Warning(const std::string& AText) override { Warnings.push_back(AText); }
  // Every question is refused; none of these tests depend on the answer.
  bool Question(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> Infos;
  std::vector<std::string> Warnings;
};

// The main window's bar: panel 0 of width 100, panel 1 the last, filling the rest.
class StatusInformerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSink = std::make_shared<TRecordingSink>();
    // SetMessageSink returns the sink it replaces, restored in TearDown.
    FOldSink = SetMessageSink(FSink);
    FBar.resize(400, 24);
    FBar.AddPanel(100);
    FBar.AddPanel(50);
    // Installed before the informer exists; the informer takes double-clicks over and must hand
    // panel-0 clicks and, on destruction, the handler itself back to this one.
    FBar.OnDblClick = [this](const QPoint&) { ++FOldHandlerCalls; };
    // No parent, so only FInformer owns it; the 1 selects the panel it writes into.
    FInformer = std::make_unique<TStatusInformer>(nullptr, &FBar, 1);
  }
  void TearDown() override {
    // The informer is detached while the bar and the recording sink still exist.
    FInformer.reset();
    SetMessageSink(FOldSink);
  }

  QString PanelText() const { return FBar.Panel(1).Text; }
  QColor PixelInPanel(int APanel) {
    FBar.show();
    const QImage image = FBar.grab().toImage();
    const QRect rect = FBar.PanelRect(APanel);
    // Samples one pixel 5 px inside the panel's right edge, at its vertical middle, from the
    // rendered image.
    return image.pixelColor(rect.right() - 5, rect.center().y());
  }

  std::shared_ptr<TRecordingSink> FSink;
  std::shared_ptr<IMessageSink> FOldSink;
  TPanelStatusBar FBar;
  int FOldHandlerCalls = 0;
  std::unique_ptr<TStatusInformer> FInformer;
};

TEST(PanelTextOf, TrimsAndKeepsFirstLine) {
  struct TCase {
    const char* Text;
    const char* Shown;
  };
  // Whitespace and CR/LF are trimmed, a second line becomes "…", a leading empty line is skipped,
  // and empty text stays empty.
  const TCase cases[] = {
      {"Готово", "Готово"},
      {"  \tГотово \r\n", "Готово"},
      {"Первая строка\r\nВторая", "Первая строка…"},
      {"\r\nПосле пустой", "После пустой"},
      {"a\r\nb\r\nc", "a…"},
      {"", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PanelTextOf(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Shown)) << c.Text;
}

// A message longer than the panel ends in "…" where the panel ends; the history keeps it
// whole. A short one is shown as it is.
TEST_F(StatusInformerTest, LongMessageIsElidedAndWholeInTheHistory) {
  const QString text = QStringLiteral(
      "Код записан, но проверка не пройдена: блок 4 после записи отличается от "
      "записанного, карта не сохранила запись; положите карту снова");
  // false requests no timeout, so the message stays for the ShownText checks.
  FInformer->ShowError(text, QString(), false);
  const QString shown = FInformer->ShownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // chopped(1) drops the ellipsis; what remains must be a prefix of the full text.
  EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
  const int room = FBar.PanelRect(1).width();
  EXPECT_LE(FBar.fontMetrics().horizontalAdvance(shown), room);
  EXPECT_TRUE(FInformer->Journal().last().endsWith(" - " + text));
  FInformer->ShowError(QStringLiteral("Нет карты"), QString(), false);
  EXPECT_EQ(FInformer->ShownText(), QStringLiteral("Нет карты"));
}

TEST_F(StatusInformerTest, JournalKeepsTheLastTenLinesWithTimeAndAction) {
  // Eleven infos plus one error make twelve lines; the journal keeps ten, so m1 and m2 drop, m3 is
  // first, m11 sits at index 8 and the error at 9.
  for (int i = 1; i <= 11; ++i)
    FInformer->ShowInfo(QString("m%1").arg(i), QString());
  FInformer->ShowError(QStringLiteral("Готово"), QStringLiteral("Запись"), false);
  const QStringList& journal = FInformer->Journal();
  ASSERT_EQ(journal.size(), 10);
  EXPECT_TRUE(journal.first().endsWith(" - m3")) << journal.first().toStdString();
  EXPECT_TRUE(journal[8].endsWith(" - m11"));
  // The action appears in brackets between the time and the text; the hour may have one or two
  // digits.
  const QRegularExpression line(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d - \\[Запись\\] Готово$"));
  EXPECT_TRUE(line.match(journal.last()).hasMatch()) << journal.last().toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d - m11$"))
                  .match(journal[8])
                  .hasMatch());
}

TEST_F(StatusInformerTest, TwoLineTextShowsFirstLineButJournalKeepsAll) {
  FInformer->ShowWarning(QStringLiteral("Нет ответа\r\nПовторите"), QString(), true);
  EXPECT_EQ(PanelText(), QStringLiteral("Нет ответа…"));
  EXPECT_TRUE(FInformer->Journal().last().endsWith(QStringLiteral("Нет ответа\r\nПовторите")));
}

TEST_F(StatusInformerTest, ColoursAndPanelStyleFollowTheKind) {
  struct TCase {
    const char* Name;
    std::function<void(TStatusInformer&)> Show;
    QColor Background;
    bool TimerStarted;
  };
  // Error is red, warning yellow and info green; only the info call here starts a timeout, since
  // error and warning pass false.
  const TCase cases[] = {
      {"error", [](TStatusInformer& I) { I.ShowError("e", QString(), false); }, QColor(255, 0, 0),
       false},
      {"warning", [](TStatusInformer& I) { I.ShowWarning("w", QString(), false); },
       QColor(255, 255, 0), false},
      {"info", [](TStatusInformer& I) { I.ShowInfo("i", QString()); }, QColor(0, 255, 0), true},
  };
  for (const TCase& c : cases) {
    c.Show(*FInformer);
    EXPECT_EQ(FInformer->StatusColor(), c.Background) << c.Name;
    EXPECT_EQ(FBar.Panel(1).Style, TPanelStyle::OwnerDraw) << c.Name;
    EXPECT_EQ(FInformer->TimerActive(), c.TimerStarted) << c.Name;
    // Grabbing the painted bar checks that the owner-draw panel really paints the colour, not just
    // stores it.
    EXPECT_EQ(PixelInPanel(1), c.Background) << c.Name;
  }
  // Clear empties the text, returns the panel to Text style and stops the timer.
  FInformer->Clear();
  EXPECT_EQ(PanelText(), QString());
  EXPECT_EQ(FBar.Panel(1).Style, TPanelStyle::Text);
  EXPECT_FALSE(FInformer->TimerActive());
  EXPECT_NE(PixelInPanel(1), QColor(0, 255, 0));
}

TEST_F(StatusInformerTest, ErrorWithoutTimerStaysUntilTheNextMessage) {
  // A 50 ms timeout is set, yet an error shown with false outlives a 300 ms wait.
  FInformer->SetTimeout(50);
  FInformer->ShowError(QStringLiteral("Ошибка"), QString(), false);
  QTest::qWait(300);
  EXPECT_EQ(PanelText(), QStringLiteral("Ошибка"));
}

TEST_F(StatusInformerTest, InfoAfterErrorReplacesItAndRestartsTheTimeout) {
  FInformer->ShowError(QStringLiteral("Ошибка"), QString(), true);
  QElapsedTimer sinceError;
  sinceError.start();
  QTest::qWait(1000);
  FInformer->ShowInfo(QStringLiteral("Операция выполнена успешно"), QString());
  // Had the first timeout kept running, at most 3000 ms of it would be left (a coarse timer
  // may fire up to 5 % early, so a fresh one has 3800 ms or more).
  EXPECT_GE(sinceError.elapsed(), 1000);
  // 3500 lies between the at most 3000 ms an old timer could have left and the 3800 ms or more of
  // a fresh one.
  EXPECT_GT(FInformer->TimerRemaining(), 3500);
  EXPECT_EQ(PanelText(), QStringLiteral("Операция выполнена успешно"));
  EXPECT_EQ(FInformer->StatusColor(), QColor(0, 255, 0));

  // A 100 ms timeout lets expiry be seen within the 5 s QTRY limit, after which the panel is empty
  // and back to Text style.
  FInformer->SetTimeout(100);
  FInformer->ShowInfo(QStringLiteral("Снова"), QString());
  QTRY_COMPARE_WITH_TIMEOUT(PanelText(), QString(), 5000);
  EXPECT_EQ(FBar.Panel(1).Style, TPanelStyle::Text);
}

TEST_F(StatusInformerTest, DoubleClickOpensJournalRightOfPanelZeroOnly) {
  FBar.show();
  FInformer->ShowInfo(QStringLiteral("первое"), QString());
  FInformer->ShowInfo(QStringLiteral("второе"), QStringLiteral("Чтение"));
  struct TCase {
    int X;
    bool Journal;
  };
  // Panel 0 covers x 0 to 99, so 5 and 99 go to the old handler; 100, 149 and 390 lie right of it
  // and open the journal.
  const TCase cases[] = {{5, false}, {99, false}, {100, true}, {149, true}, {390, true}};
  for (const TCase& c : cases) {
    FSink->Infos.clear();
    FOldHandlerCalls = 0;
    QTest::mouseDClick(&FBar, Qt::LeftButton, Qt::NoModifier, QPoint(c.X, 10));
    ASSERT_EQ(FSink->Infos.size(), c.Journal ? 1u : 0u) << c.X;
    EXPECT_EQ(FOldHandlerCalls, c.Journal ? 0 : 1) << c.X;
    if (c.Journal) {
      const QString shown = QString::fromStdString(FSink->Infos[0]);
      // The whole journal, joined with CR/LF, arrives as one info box.
      EXPECT_EQ(shown, FInformer->Journal().join("\r\n"));
      EXPECT_TRUE(shown.contains(QStringLiteral("первое\r\n")));
    }
  }
}

TEST_F(StatusInformerTest, ShowInWindowUsesBoxesAndLeavesThePanel) {
  FInformer->ShowInfo(QStringLiteral("в панели"), QString());
  FInformer->SetShowInWindow(true);
  EXPECT_EQ(PanelText(), QString());  // switching the mode clears the panel
  FInformer->ShowError(QStringLiteral("ошибка"), QString(), true);
  FInformer->ShowWarning(QStringLiteral("внимание"), QString(), true);
  FInformer->ShowInfo(QStringLiteral("готово"), QString());
  // In box mode an error becomes a warning box while warnings and infos become info boxes; the
  // journal still holds all four messages, the panel one included.
  EXPECT_EQ(FSink->Warnings, std::vector<std::string>{"ошибка"});
  EXPECT_EQ(FSink->Infos, (std::vector<std::string>{"внимание", "готово"}));
  EXPECT_EQ(PanelText(), QString());
  EXPECT_EQ(FInformer->Journal().size(), 4);
}

TEST_F(StatusInformerTest, WithoutPanelOnlyTheJournalRecords) {
  // Index -1 means no panel: nothing is drawn, but the message is still journaled.
  FInformer->SetPanelIndex(-1);
  FInformer->ShowError(QStringLiteral("ошибка"), QString(), true);
  EXPECT_EQ(PanelText(), QString());
  EXPECT_EQ(FInformer->Journal().size(), 1);
}

TEST_F(StatusInformerTest, DetachingGivesBackTheOldHandlerAndDestructionKeepsTheText) {
  FInformer->ShowError(QStringLiteral("последнее"), QString(), true);
  // Destroying the informer leaves its last text, removes its drawing hook and restores the old
  // double-click handler, so a click at x 200 reaches it and opens no journal.
  FInformer.reset();
  EXPECT_EQ(PanelText(), QStringLiteral("последнее"));
  EXPECT_FALSE(FBar.OnDrawPanel);
  FBar.show();
  QTest::mouseDClick(&FBar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
  EXPECT_EQ(FOldHandlerCalls, 1);
  EXPECT_TRUE(FSink->Infos.empty());
}

TEST(StatusInformerLifetime, BarDestroyedFirstIsForgotten) {
  auto bar = std::make_unique<TPanelStatusBar>();
  bar->AddPanel(100);
  bar->AddPanel(50);
  TStatusInformer informer(nullptr, bar.get(), 1);
  // The bar dies first; the informer must notice (StatusBar() becomes null) and go on journaling.
  bar.reset();
  informer.ShowError(QStringLiteral("после"), QString(), true);
  EXPECT_EQ(informer.StatusBar(), nullptr);
  EXPECT_EQ(informer.Journal().size(), 1);
}

TEST(StatusInformerLifetime, InformerOwnedByItsBarDiesWithIt) {
  auto* bar = new TPanelStatusBar();
  bar->AddPanel(100);
  bar->AddPanel(50);
  // The bar is the informer's parent, so deleting the bar deletes the informer, and the QPointer
  // turns null.
  QPointer<TStatusInformer> informer = new TStatusInformer(bar, bar, 1);
  informer->ShowError(QStringLiteral("ошибка"), QString(), true);
  delete bar;  // the informer detaches from a bar that is already half gone
  EXPECT_TRUE(informer.isNull());
}

}  // namespace
}  // namespace kiren
