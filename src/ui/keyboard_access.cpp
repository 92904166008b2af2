/*
 * Gives the main window keyboard access. It adds '&' accelerators to the menu bar, tab, and menu
 * texts that lack one, lets Enter press push buttons, and opens the menu bar with F10 or with Alt
 * pressed and released alone. WithMnemonics first reserves the letters already marked, then gives
 * each unmarked text a free letter. TMenuBarKeys watches every key event of the application but
 * acts only on those aimed at its window, and never consumes them.
 */
#include "ui/keyboard_access.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <set>

namespace kiren {

namespace {

// The letter after the first lone '&', or a null character.
QChar MnemonicOf(const QString& AText) {
  // A doubled "&&" is an escaped ampersand and is skipped: "&File" gives 'f', while "Save && Exit"
  // gives none. Letters are lowercased so that the taken set ignores case.
  for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
    if (AText[i] != QLatin1Char('&'))
      continue;
    if (AText[i + 1] != QLatin1Char('&'))
      return AText[i + 1].toLower();
    ++i;
  }
  return {};
}

// The position of the letter that gets the accelerator, or -1.
qsizetype FreeLetter(const QString& AText, const std::set<QChar>& ATaken) {
  // Letters that start a word are tried first: with 'o' taken, "Open port" gets index 5, giving
  // "Open &port". Any free letter is tried after that.
  auto free = [&](qsizetype i) { return AText[i].isLetter() && !ATaken.count(AText[i].toLower()); };
  for (qsizetype i = 0; i < AText.size(); ++i)
    if ((i == 0 || AText[i - 1].isSpace()) && free(i))
      return i;
  for (qsizetype i = 0; i < AText.size(); ++i)
    if (free(i))
      return i;
  return -1;
}

void AssignToActions(const QList<QAction*>& AActions) {
  QStringList texts;
  QList<QAction*> named;
  for (QAction* a : AActions)
    if (!a->isSeparator() && !a->text().isEmpty()) {
      texts << a->text();
      named << a;
    }
  const QStringList marked = WithMnemonics(texts);
  for (qsizetype i = 0; i < named.size(); ++i)
    named[i]->setText(marked[i]);
}

}  // namespace

QStringList WithMnemonics(const QStringList& ATexts) {
  // All existing mnemonics are reserved first, so a text marked later in the list keeps its
  // letter.
  std::set<QChar> taken;
  for (const QString& t : ATexts)
    if (const QChar m = MnemonicOf(t); !m.isNull())
      taken.insert(m);
  QStringList out;
  for (const QString& t : ATexts) {
    if (!MnemonicOf(t).isNull()) {
      out << t;
      continue;
    }
    QString text = t;
    // When no letter is free, the text stays unmarked.
    if (const qsizetype pos = FreeLetter(t, taken); pos >= 0) {
      taken.insert(t[pos].toLower());
      text.insert(pos, QLatin1Char('&'));
    }
    out << text;
  }
  return out;
}

void AssignMnemonics(QMenuBar* AMenuBar, QTabWidget* ATabs) {
  QStringList texts;
  // Menu titles and tab texts share one set of letters, since both are reached with Alt+letter in
  // the same window; each menu's items get a separate set.
  for (QAction* a : AMenuBar->actions())
    texts << a->text();
  for (int i = 0; i < ATabs->count(); ++i)
    texts << ATabs->tabText(i);
  const QStringList marked = WithMnemonics(texts);
  qsizetype n = 0;
  for (QAction* a : AMenuBar->actions()) {
    // marked follows the order in which texts were collected, menu titles first and then tabs, so
    // n indexes the right entry.
    a->setText(marked[n++]);
    if (a->menu())
      AssignMenuMnemonics(a->menu());
  }
  for (int i = 0; i < ATabs->count(); ++i)
    ATabs->setTabText(i, marked[n++]);
}

void AssignMenuMnemonics(QMenu* AMenu) {
  AssignToActions(AMenu->actions());
}

void EnterPressesButtons(QMainWindow* AWindow) {
  // Outside a dialog a push button takes Enter only as an "auto default" button.
  for (QPushButton* button : AWindow->findChildren<QPushButton*>())
    button->setAutoDefault(true);
}

TMenuBarKeys::TMenuBarKeys(QMainWindow* AWindow) : QObject(AWindow), FWindow(AWindow) {
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), AWindow);
  connect(f10, &QShortcut::activated, this, &TMenuBarKeys::ActivateMenuBar);
  // Key events go to whichever widget has focus, so the filter sits on the application and checks
  // the window itself.
  qApp->installEventFilter(this);
}

bool TMenuBarKeys::eventFilter(QObject* AWatched, QEvent* AEvent) {
  const auto type = AEvent->type();
  // A key that makes a shortcut (Alt+letter) may reach the window only as ShortcutOverride.
  const bool press = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
  if (!press && type != QEvent::KeyRelease)
    return false;
  auto* widget = qobject_cast<QWidget*>(AWatched);
  if (!widget || widget->window() != FWindow)
    return false;
  const auto* key = static_cast<QKeyEvent*>(AEvent);
  if (press) {
    // Any press, including a shortcut override, resets the flag, and only a non-repeated Alt sets
    // it; with Alt+F, the press of F clears the flag, so releasing Alt opens nothing.
    FAltAlone = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
  } else if (key->key() == Qt::Key_Alt && FAltAlone) {
    FAltAlone = false;
    // When a menu is already active, the lone Alt does not reopen it.
    if (!FWindow->menuBar()->activeAction())
      ActivateMenuBar();
  }
  return false;
}

// Focuses the menu bar on its first action that is both visible and enabled; with no such action,
// nothing happens.
void TMenuBarKeys::ActivateMenuBar() {
  QMenuBar* bar = FWindow->menuBar();
  for (QAction* a : bar->actions())
    if (a->isVisible() && a->isEnabled()) {
      bar->setFocus(Qt::MenuBarFocusReason);
      bar->setActiveAction(a);
      return;
    }
}

}  // namespace kiren
