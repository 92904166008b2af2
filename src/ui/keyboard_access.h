// Keyboard access to the window: accelerators ("&Файл") for the menus, their items and the
// tabs, F10 and a lone Alt to reach the menu bar, and Enter on a focused button pressing it.
#pragma once

#include <QObject>
#include <QStringList>

class QMainWindow;
class QMenu;
class QMenuBar;
class QTabWidget;

namespace kiren {

// The texts with an accelerator each: the first letter of a word that no text before took,
// else any letter not taken. Texts that already have one keep it (and its letter counts as
// taken); a text without a free letter stays without.
QStringList WithMnemonics(const QStringList& ATexts);

// Gives the menus of AMenuBar and the tabs of ATabs accelerators in one set (they share Alt),
// and the items of each menu their own set.
void AssignMnemonics(QMenuBar* AMenuBar, QTabWidget* ATabs);

// Gives the items of AMenu accelerators; those that have one keep it (after an item's text
// changed, call it again).
void AssignMenuMnemonics(QMenu* AMenu);

// Makes every push button of AWindow press on Enter when focused, as on Space.
void EnterPressesButtons(QMainWindow* AWindow);

// F10, or Alt pressed and released alone, opens the menu bar of AWindow (its first menu is
// highlighted; Left, Right and Down go on from there).
class TMenuBarKeys : public QObject {
 public:
  explicit TMenuBarKeys(QMainWindow* AWindow);

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void ActivateMenuBar();

  QMainWindow* FWindow;
  bool FAltAlone = false;
};

}  // namespace kiren
