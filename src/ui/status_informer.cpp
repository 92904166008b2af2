/*
 * A status bar of panels and a message informer that borrows one of them. TPanelStatusBar lays out
 * and paints its panels, passing owner-drawn ones to OnDrawPanel. While attached, TStatusInformer
 * holds that handler and OnDblClick, colours its panel by message kind and clears it when its
 * single-shot timer fires. Every message also enters a journal that a double-click on the panel
 * shows, and the bar's Destroying signal detaches the informer first.
 */
#include "ui/status_informer.h"

#include <qdrawutil.h>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include "base/message_sink.h"
#include "base/text_utils.h"

namespace kiren {

namespace {

constexpr int kPanelBevel = 1;
constexpr int kPlainTextIndent = 3;
constexpr int kInformerTextIndent = 5;

// Space and every C0 control character, including tab, CR and LF, count as trimmable.
bool IsBlankOrControl(QChar AChar) {
  return AChar.unicode() <= 0x20;
}

QString TrimBlanksAndControls(const QString& AText) {
  qsizetype first = 0;
  qsizetype last = AText.size();
  while (first < last && IsBlankOrControl(AText[first]))
    ++first;
  while (last > first && IsBlankOrControl(AText[last - 1]))
    --last;
  return AText.mid(first, last - first);
}

}  // namespace

QString PanelTextOf(const QString& AText) {
  // Example: " ok\r\nnext " trims to "ok\r\nnext" and becomes "ok…"; a text without a CR is kept
  // whole after trimming.
  QString text = TrimBlanksAndControls(AText);
  const qsizetype cr = text.indexOf(QLatin1Char('\r'));
  if (cr >= 0)
    text = text.left(cr) + QChar(0x2026);  // "…", as for a line too long for the panel
  return text;
}

// ---------------------------------------------------------------------------------------------
// TPanelStatusBar

TPanelStatusBar::TPanelStatusBar(QWidget* AParent) : QStatusBar(AParent) {
  setMinimumHeight(fontMetrics().height() + 6);
}

TPanelStatusBar::~TPanelStatusBar() {
  emit Destroying();
}

int TPanelStatusBar::AddPanel(int AWidth, const QString& AText) {
  FPanels.push_back(TStatusPanel{AText, AWidth, TPanelStyle::Text});
  update();
  return PanelCount() - 1;
}

void TPanelStatusBar::SetPanelText(int AIndex, const QString& AText) {
  // at() throws std::out_of_range for a bad index; update() only schedules a repaint.
  FPanels.at(AIndex).Text = AText;
  update();
}

void TPanelStatusBar::SetPanelStyle(int AIndex, TPanelStyle AStyle) {
  FPanels.at(AIndex).Style = AStyle;
  update();
}

void TPanelStatusBar::SetPanelWidth(int AIndex, int AWidth) {
  FPanels.at(AIndex).Width = AWidth;
  update();
}

QRect TPanelStatusBar::PanelRect(int AIndex) const {
  int left = 0;
  // Example: widths 100 and 50 on a bar 300 pixels wide put panel 1 at left 100 with width max(50,
  // 200) = 200.
  for (int i = 0; i < AIndex; ++i)
    left += FPanels.at(i).Width;
  int width = FPanels.at(AIndex).Width;
  if (AIndex == PanelCount() - 1)
    width = std::max(width, this->width() - left);
  return QRect(left, 0, width, height());
}

int TPanelStatusBar::PanelAt(int AX) const {
  int right = 0;
  for (int i = 0; i < PanelCount(); ++i) {
    right += FPanels[i].Width;
    // Only nominal widths count: with widths 100 and 50, AX = 200 lies in the stretched last panel
    // yet gives -1.
    if (right > AX)
      return i;
  }
  return -1;
}

void TPanelStatusBar::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  for (int i = 0; i < PanelCount(); ++i) {
    const QRect outer = PanelRect(i);
    // Each panel gets a sunken bevel of kPanelBevel pixels, and its content is drawn inside it.
    qDrawShadePanel(&canvas, outer, palette(), true, kPanelBevel);
    const QRect inner = outer.adjusted(kPanelBevel, kPanelBevel, -kPanelBevel, -kPanelBevel);
    const TStatusPanel& panel = FPanels[i];
    // An owner-draw panel with no handler falls back to plain text; the clip and save/restore keep
    // the handler inside its panel and leave the painter unchanged for later panels.
    if (panel.Style == TPanelStyle::OwnerDraw && OnDrawPanel) {
      canvas.save();
      canvas.setClipRect(inner);
      OnDrawPanel(canvas, i, inner);
      canvas.restore();
    } else {
      canvas.setPen(palette().color(QPalette::WindowText));
      const QRect textRect = inner.adjusted(kPlainTextIndent, 0, 0, 0);
      canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      fontMetrics().elidedText(panel.Text, Qt::ElideRight, textRect.width()));
    }
  }
}

void TPanelStatusBar::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (OnDblClick)
    OnDblClick(AEvent->position().toPoint());
  QStatusBar::mouseDoubleClickEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// TStatusInformer

const QColor TStatusInformer::kErrorColor(255, 0, 0);
const QColor TStatusInformer::kWarningColor(255, 255, 0);
const QColor TStatusInformer::kInfoColor(0, 255, 0);

TStatusInformer::TStatusInformer(QObject* AOwner, TPanelStatusBar* AStatusBar, int APanelIndex)
    : QObject(AOwner) {
  FTimer = new QTimer(this);
  // Single-shot: each start clears the panel once, after Timeout milliseconds.
  FTimer->setSingleShot(true);
  FTimer->setInterval(kDefaultTimeout);
  connect(FTimer, &QTimer::timeout, this, &TStatusInformer::TimerTick);
  FTimer->start();
  FStatusCol = ButtonFace();
  FShowInWindow = false;
  // With a bar given, attaching runs TimerTick, which stops the timer just started; nothing is
  // cleared yet, since no bar is held and FPanelIndex is set only afterwards.
  SetStatusBar(AStatusBar);
  FPanelIndex = APanelIndex;
}

TStatusInformer::~TStatusInformer() {
  // Without the timer the detach below leaves the panel's last message in place.
  delete FTimer;
  FTimer = nullptr;
  // Detaching removes the draw handler and puts back the bar's former double-click handler, so the
  // bar no longer calls into this object.
  SetStatusBar(nullptr);
}

void TStatusInformer::ShowError(const QString& AText, const QString& AAction, bool AUseTimer) {
  ShowMsg(AText, AAction, AUseTimer, kErrorColor);
}

void TStatusInformer::ShowWarning(const QString& AText, const QString& AAction, bool AUseTimer) {
  ShowMsg(AText, AAction, AUseTimer, kWarningColor);
}

void TStatusInformer::ShowInfo(const QString& AText, const QString& AAction) {
  ShowMsg(AText, AAction, true, kInfoColor);
}

void TStatusInformer::Clear() {
  if (FTimer)
    FTimer->stop();
  ClearPanel();
}

int TStatusInformer::Timeout() const {
  return FTimer ? FTimer->interval() : kDefaultTimeout;
}

void TStatusInformer::SetTimeout(int AMilliseconds) {
  if (FTimer)
    FTimer->setInterval(AMilliseconds);
}

void TStatusInformer::SetShowInWindow(bool AValue) {
  if (AValue == FShowInWindow)
    return;
  // A message still on the panel is cleared before the mode changes.
  TimerTick();
  FShowInWindow = AValue;
}

bool TStatusInformer::TimerActive() const {
  return FTimer && FTimer->isActive();
}

int TStatusInformer::TimerRemaining() const {
  return FTimer ? FTimer->remainingTime() : -1;
}

void TStatusInformer::SetStatusBar(TPanelStatusBar* AStatusBar) {
  if (AStatusBar == FStatusBar)
    return;
  TimerTick();
  if (FStatusBar) {
    disconnect(FStatusBar, &TPanelStatusBar::Destroying, this, nullptr);
    FStatusBar->OnDrawPanel = nullptr;
    FStatusBar->OnDblClick = FOldStatusBarDblClick;
  }
  FStatusBar = AStatusBar;
  if (FStatusBar) {
    connect(FStatusBar, &TPanelStatusBar::Destroying, this, &TStatusInformer::ForgetStatusBar);
    FStatusBar->OnDrawPanel = [this](QPainter& ACanvas, int AIndex, const QRect& ARect) {
      DrawPanel(ACanvas, AIndex, ARect);
    };
    // The bar's existing handler is saved so that StatusBarDblClick can pass on clicks outside the
    // informer's panel.
    FOldStatusBarDblClick = FStatusBar->OnDblClick;
    FStatusBar->OnDblClick = [this](const QPoint& APos) { StatusBarDblClick(APos); };
  } else {
    FOldStatusBarDblClick = nullptr;
  }
}

void TStatusInformer::ForgetStatusBar() {
  // The bar is going; its handlers go with it.
  FStatusBar = nullptr;
  FOldStatusBarDblClick = nullptr;
}

void TStatusInformer::ShowMsg(const QString& AText, const QString& AAction, bool AUseTimer,
                              const QColor& AColor) {
  // Example: action "Read" and text "done" give "<time> - [Read] done"; an empty action leaves out
  // the brackets.
  QString line = QString::fromStdString(NowTimeStr(false)) + QStringLiteral(" - ");
  if (!AAction.isEmpty())
    line += QLatin1Char('[') + AAction + QStringLiteral("] ");
  AddToJournal(line + AText);

  // The journal gets every message in either mode. Here a timed message is cleared, errors open a
  // warning box, and warnings and information open an information box.
  if (FShowInWindow) {
    if (TimerActive())
      TimerTick();
    if (AColor == kErrorColor)
      MsgWarning(AText.toStdString());
    else
      MsgInfo(AText.toStdString());
    return;
  }

  // Stopping first keeps an earlier message's timeout from clearing this one.
  if (FTimer)
    FTimer->stop();
  FStatusCol = AColor;
  if (FStatusBar && FPanelIndex >= 0 && FPanelIndex < FStatusBar->PanelCount()) {
    // Any colour but the button face needs owner drawing so that DrawPanel can fill it; the index
    // check keeps at() from throwing.
    FStatusBar->SetPanelStyle(FPanelIndex,
                              AColor == ButtonFace() ? TPanelStyle::Text : TPanelStyle::OwnerDraw);
    FStatusBar->SetPanelText(FPanelIndex, PanelTextOf(AText));
  }
  // Without the timer, the message stays until the next one or until something clears the panel.
  if (AUseTimer && FTimer)
    FTimer->start();
}

void TStatusInformer::AddToJournal(const QString& ALine) {
  FJrn.append(ALine);
  while (FJrn.size() > kJournalSize)
    FJrn.removeFirst();
}

void TStatusInformer::TimerTick() {
  // After the destructor deletes the timer, this keeps the panel's last message.
  if (!FTimer)
    return;
  FTimer->stop();
  ClearPanel();
}

void TStatusInformer::ClearPanel() {
  if (!FStatusBar || FPanelIndex < 0 || FPanelIndex >= FStatusBar->PanelCount())
    return;
  FStatusBar->SetPanelText(FPanelIndex, QString());
  FStatusBar->SetPanelStyle(FPanelIndex, TPanelStyle::Text);
}

void TStatusInformer::DrawPanel(QPainter& ACanvas, int APanelIndex, const QRect& ARect) const {
  // Reached only through the handler installed while attached, so FStatusBar is set here; it
  // serves every owner-draw panel of the bar.
  const QString& text = FStatusBar->Panel(APanelIndex).Text;
  int x = 0;
  QColor background;
  if (APanelIndex == FPanelIndex) {
    x = ARect.left() + kInformerTextIndent;
    background = FStatusCol;
  } else {
    // Other panels are centred on the button face: a 40-pixel text in a 100-pixel rectangle starts
    // 30 pixels in.
    x = ARect.left() + (ARect.width() - ACanvas.fontMetrics().horizontalAdvance(text)) / 2;
    background = ButtonFace();
  }
  ACanvas.fillRect(ARect, background);
  ACanvas.setPen(background == kErrorColor ? QColor(Qt::white) : WindowText());
  const QRect textRect = APanelIndex == FPanelIndex
                             ? InformerTextRect(ARect)
                             : QRect(x, ARect.top(), ARect.right() - x, ARect.height());
  // A message longer than the panel ends in "…"; the history keeps it whole.
  ACanvas.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   APanelIndex == FPanelIndex
                       ? ACanvas.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width())
                       : text);
}

QString TStatusInformer::ShownText() const {
  if (!FStatusBar || FPanelIndex < 0 || FPanelIndex >= FStatusBar->PanelCount())
    return {};
  // The same inner rectangle and text width that paintEvent and DrawPanel use, so the result
  // matches the drawing.
  const QRect inner = FStatusBar->PanelRect(FPanelIndex)
                          .adjusted(kPanelBevel, kPanelBevel, -kPanelBevel, -kPanelBevel);
  return FStatusBar->fontMetrics().elidedText(FStatusBar->Panel(FPanelIndex).Text, Qt::ElideRight,
                                              InformerTextRect(inner).width());
}

QRect TStatusInformer::InformerTextRect(const QRect& AInner) {
  const int x = AInner.left() + kInformerTextIndent;
  // QRect::right() is left + width - 1, so an inner rectangle at left 1 and width 98 gives x = 6
  // and width 92.
  return QRect(x, AInner.top(), AInner.right() - x, AInner.height());
}

void TStatusInformer::StatusBarDblClick(const QPoint& APos) {
  const int clicked = FStatusBar->PanelAt(APos.x());
  // A click right of every nominal width lands in the stretched last panel, so it counts as the
  // informer's when that panel is its own.
  const bool lastIsMine = FPanelIndex == FStatusBar->PanelCount() - 1;
  if (clicked == FPanelIndex || (clicked < 0 && lastIsMine)) {
    MsgInfo(FJrn.join(QStringLiteral("\r\n")).toStdString());
  } else if (FOldStatusBarDblClick) {
    FOldStatusBarDblClick(APos);
  }
}

QColor TStatusInformer::ButtonFace() const {
  return FStatusBar ? FStatusBar->palette().color(QPalette::Button)
                    : QPalette().color(QPalette::Button);
}

QColor TStatusInformer::WindowText() const {
  return FStatusBar ? FStatusBar->palette().color(QPalette::WindowText)
                    : QPalette().color(QPalette::WindowText);
}

}  // namespace kiren
