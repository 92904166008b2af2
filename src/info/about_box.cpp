#include "info/about_box.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include "info/build_info.h"
#include "info/file_version.h"
#include "info/program_icon.h"
#include "info/version_constants.h"

namespace kiren {

namespace {

// The designed geometry (left, top, width, height) within the parent.
constexpr QSize kClientSize(298, 284);
// The window height less the panel height, 284 - 237 = 47, is the margin FitWindow keeps around
// the panel whenever it resizes both.
constexpr QRect kPanelRect(8, 8, 281, 237);
constexpr QRect kIconRect(13, 9, 64, 64);
constexpr QPoint kProductNameAt(88, 16);
constexpr int kProductNameWidth = 177;
constexpr QPoint kVersionAt(88, 40);
constexpr QPoint kCopyrightAt(40, 80);
constexpr QPoint kSiteCaptionAt(8, 104);
constexpr QPoint kSiteAt(53, 103);
constexpr QPoint kEmailCaptionAt(8, 128);
constexpr QPoint kEmailAt(53, 127);
constexpr QRect kChevronRect(262, 131, 11, 9);
constexpr QRect kCopyRect(232, 123, 23, 22);
constexpr QRect kMemoRect(8, 146, 265, 82);
// The button sits 284 - 251 = 33 pixels above the window bottom, and FitWindow keeps that distance
// when the height changes.
constexpr QRect kOkRect(111, 251, 75, 25);
// Pixels between the bottom of the wrapped product name and the top of the version line.
constexpr int kVersionGap = 11;
// With size 2 drawn from (4, 2), the chevron's two rows cover y 2 to 4 and 5 to 7 and x 3 to 7,
// inside the 11 by 9 area.
constexpr int kChevronSize = 2;
constexpr QPoint kChevronAt(4, 2);

const QString kCopyHint = QStringLiteral("Скопировать информацию о сборке");

// A widget that reports mouse presses; used for the icon and the chevron.
class TClickArea : public QLabel {
 public:
  using QLabel::QLabel;
  // Runs on left-button presses only; when it is unset, presses do nothing.
  std::function<void()> OnClick;
  std::function<void(QPainter&)> OnPaint;

 protected:
  void mousePressEvent(QMouseEvent* AEvent) override {
    if (AEvent->button() == Qt::LeftButton && OnClick)
      OnClick();
  }
  // The callback draws on top of whatever QLabel has already painted, using a painter opened for
  // each paint.
  void paintEvent(QPaintEvent* AEvent) override {
    QLabel::paintEvent(AEvent);
    if (!OnPaint)
      return;
    QPainter canvas(this);
    OnPaint(canvas);
  }
};

// A chevron of half-width 2*ASize at AAt, pointing up or down.
void DrawChevron(QPainter& ACanvas, QPoint AAt, int ASize, bool AUp, const QColor& AColor) {
  ACanvas.setPen(QPen(AColor, 1));
  // Draws two stacked V shapes, the second ASize + 1 pixels lower; with ASize 2 at (4, 2) pointing
  // up, row 0 runs from (3, 4) to the tip (5, 2) and on to (7, 4), and row 1 is the same three
  // pixels lower.
  for (int row = 0; row < 2; ++row) {
    const int top = AAt.y() + row * (ASize + 1);
    const int tip = AUp ? top : top + ASize;
    const int ends = AUp ? top + ASize : top;
    ACanvas.drawLine(AAt.x() - ASize + 1, ends, AAt.x() + 1, tip);
    ACanvas.drawLine(AAt.x() + 1, tip, AAt.x() + ASize + 1, ends);
  }
}

// A 16 by 16 transparent picture of two overlapping outlined white sheets; the front sheet is
// drawn last, so it covers the back one's lower right.
QPixmap CopyPicture() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter canvas(&picture);
  canvas.setPen(QColor(64, 64, 64));
  canvas.setBrush(Qt::white);
  canvas.drawRect(2, 1, 8, 10);
  canvas.drawRect(6, 5, 8, 10);
  return picture;
}

// Both the address and the shown text are HTML-escaped before going into the anchor; with external
// links opened, a click is passed to the desktop's handler for that kind of address.
QLabel* MakeLink(QWidget* AParent, const QString& AHref, const QString& AText) {
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:blue\">%2</a>")
                              .arg(AHref.toHtmlEscaped(), AText.toHtmlEscaped()),
                          AParent);
  link->setTextFormat(Qt::RichText);
  link->setOpenExternalLinks(true);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  link->setCursor(Qt::PointingHandCursor);
  return link;
}

}  // namespace

// Only the first " (" becomes a line break, so "Name (x64)" is shown as "Name" above "(x64)"; a
// name without " (" is returned unchanged.
QString SplitProductName(const QString& AName) {
  QString name = AName;
  const qsizetype at = name.indexOf(QStringLiteral(" ("));
  if (at >= 0)
    name.replace(at, 2, QStringLiteral("\n("));
  return name;
}

TAboutBox::TAboutBox(QWidget* AOwner, std::uint16_t ALangID) : QDialog(AOwner), FLangID(ALangID) {
  // Every way out (OK, Escape, deactivation) goes through close(), so each one deletes the dialog.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  BuildControls();
  FillTexts();
  // PaintBox1Click toggles, so this relies on the memo not being hidden yet; its FitWindow call
  // gives the window its collapsed height.
  PaintBox1Click();  // the memo and the copy button start hidden
}

// The locale name is mapped through LangIdOfLocale, e.g. "ru_RU" to 1049.
TAboutBox::TAboutBox(QWidget* AOwner, const QString& ALang)
    : TAboutBox(AOwner, LangIdOfLocale(ALang.toStdString())) {}

void TAboutBox::BuildControls() {
  setFixedSize(kClientSize);
  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Panel1->setGeometry(kPanelRect);

  auto* icon = new TClickArea(Panel1);
  icon->setGeometry(kIconRect);
  icon->setScaledContents(true);
  icon->setCursor(Qt::PointingHandCursor);
  // The callbacks capture this; the controls are children of the dialog, so they are destroyed
  // with it.
  icon->OnClick = [this] { ProgramIconClick(); };
  ProgramIcon = icon;

  QFont bold = font();
  bold.setBold(true);
  ProductName = new QLabel(Panel1);
  ProductName->setFont(bold);
  ProductName->setWordWrap(true);
  ProductName->move(kProductNameAt);
  Version = new QLabel(Panel1);
  Version->setFont(bold);
  Version->move(kVersionAt);
  Copyright = new QLabel(Panel1);
  Copyright->move(kCopyrightAt);
  // Texts from the build's version data: shown as they are, whatever they hold.
  for (QLabel* label : {ProductName, Version, Copyright})
    label->setTextFormat(Qt::PlainText);

  lSite = new QLabel(Panel1);
  lSite->move(kSiteCaptionAt);
  // The link target and the shown text are the same site constant.
  Label2 = MakeLink(Panel1, QStringLiteral(KIREN_SITE_URL), QStringLiteral(KIREN_SITE_URL));
  Label2->move(kSiteAt);
  lEmail = new QLabel(Panel1);
  lEmail->move(kEmailCaptionAt);
  Label3 = MakeLink(Panel1, QStringLiteral("mailto:" KIREN_EMAIL), QStringLiteral(KIREN_EMAIL));
  Label3->move(kEmailAt);

  auto* chevron = new TClickArea(Panel1);
  chevron->setGeometry(kChevronRect);
  chevron->setCursor(Qt::PointingHandCursor);
  chevron->OnClick = [this] { PaintBox1Click(); };
  // The chevron points up while the memo is shown and down while it is hidden, drawn in the
  // palette's text colour.
  chevron->OnPaint = [this](QPainter& ACanvas) {
    DrawChevron(ACanvas, kChevronAt, kChevronSize, !mCvsInfo->isHidden(),
                palette().color(QPalette::WindowText));
  };
  PaintBox1 = chevron;

  sbCopy = new QToolButton(Panel1);
  sbCopy->setGeometry(kCopyRect);
  sbCopy->setAutoRaise(true);
  sbCopy->setIcon(QIcon(CopyPicture()));
  connect(sbCopy, &QToolButton::clicked, this, &TAboutBox::sbCopyClick);

  mCvsInfo = new QPlainTextEdit(Panel1);
  mCvsInfo->setReadOnly(true);
  mCvsInfo->setGeometry(kMemoRect);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(kOkRect);
  OKButton->setDefault(true);
  // The button closes the dialog rather than accepting it, so WA_DeleteOnClose deletes it.
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::close);
}

void TAboutBox::FillTexts() {
  setWindowTitle(QStringLiteral("О программе"));
  setWindowIcon(kiren::ProgramIcon());
  lSite->setText(QStringLiteral("Сайт") + ":");
  lEmail->setText(QStringLiteral("E-Mail") + ":");
  for (QLabel* label : {lSite, lEmail, Label2, Label3})
    label->adjustSize();

  TFileVersionInfo info;
  ReadFileVersionInfo(FLangID, info);
  ProductName->setText(SplitProductName(QString::fromStdString(info.ProductName)));
  // The name label keeps the fixed width and takes the height its word-wrapped text needs at that
  // width, so a two-line name pushes the version down.
  ProductName->resize(kProductNameWidth, ProductName->heightForWidth(kProductNameWidth));
  Version->setText(QStringLiteral("Версия") + ": " + QString::fromStdString(info.ProductVersion));
  Version->adjustSize();
  // For example, a name label at y 16 that is 32 pixels high puts the version at 16 + 32 + 11 =
  // 59.
  Version->move(Version->x(), ProductName->y() + ProductName->height() + kVersionGap);
  Copyright->setText(QString::fromStdString(info.LegalCopyRight));
  Copyright->adjustSize();
  Copyright->move((Panel1->width() - Copyright->width()) / 2, Copyright->y());

  ProgramIcon->setPixmap(ProgramIconPixmap(kIconRect.width()));
  sbCopy->setToolTip(kCopyHint);
}

void TAboutBox::SetBuildText(const QString& AText) {
  mCvsInfo->setPlainText(AText);
  // The memo is fitted before the window, because FitWindow reads the memo's height.
  FitMemo();
  FitWindow();
}

void TAboutBox::FitMemo() {
  // The editor lays out each paragraph in lines of the font's full line spacing, counts whole
  // pixels per paragraph, and shows a scroll bar unless all of them fit the viewport less one
  // document margin and one pixel. The memo gets that height, and the bottom margin as well.
  const QTextDocument* doc = mCvsInfo->document();
  const int margin = static_cast<int>(doc->documentMargin());
  const int frame = 2 * mCvsInfo->frameWidth();
  // The width left for text inside the frame and the document margins on both sides.
  const qreal lineWidth = mCvsInfo->width() - frame - 2 * margin;
  int textHeight = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextLayout layout(block.text(), doc->defaultFont());
    layout.setTextOption(doc->defaultTextOption());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(lineWidth);
      height += line.height();
    }
    layout.endLayout();
    // Heights are truncated per paragraph, so the total counts whole pixels as the comment above
    // describes.
    textHeight += static_cast<int>(height);
  }
  // For example, margin 4, frame width 1 and three 14-pixel lines give 42 + 8 + 1 + 2 = 53.
  mCvsInfo->resize(mCvsInfo->width(), textHeight + 2 * margin + 1 + frame);
}

void TAboutBox::FitWindow() {
  const int margins = kClientSize.height() - kPanelRect.height();
  const int memo = mCvsInfo->isHidden() ? 0 : mCvsInfo->height();
  // The memo's x offset serves as the margin below it: hidden gives 0 + 146 + 8 = 154, and a shown
  // 53-pixel memo gives 53 + 146 + 8 = 207.
  const int panelHeight = memo + mCvsInfo->y() + mCvsInfo->x();
  Panel1->resize(Panel1->width(), panelHeight);
  const int windowHeight = panelHeight + margins;
  setFixedSize(width(), windowHeight);
  // With a 154-pixel panel the window is 154 + 47 = 201 high and the button moves to 201 - 33 =
  // 168.
  OKButton->move(OKButton->x(), windowHeight - (kClientSize.height() - kOkRect.top()));
}

void TAboutBox::PaintBox1Click() {
  mCvsInfo->setHidden(!mCvsInfo->isHidden());
  // The copy button follows the memo, and the chevron is repainted so that it flips direction.
  sbCopy->setHidden(mCvsInfo->isHidden());
  PaintBox1->update();
  FitWindow();
}

void TAboutBox::sbCopyClick() {
  const QString text = mCvsInfo->toPlainText();
  // Copies from the first "Build" onward, leaving out a header placed before the build lines; with
  // no such word, the whole text is copied.
  const qsizetype from = text.indexOf(QStringLiteral("Build"));
  QApplication::clipboard()->setText(from < 0 ? text : text.mid(from));
}

void TAboutBox::ProgramIconClick() {
  // Opens the folder the program runs from in the desktop's file handler.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
}

void TAboutBox::keyPressEvent(QKeyEvent* AEvent) {
  // Escape goes through close(), the same path as OK; other keys keep the dialog's own handling,
  // such as Enter on the default OK button.
  if (AEvent->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(AEvent);
}

bool TAboutBox::event(QEvent* AEvent) {
  // Activating another window closes the box; the isVisible check skips deactivation while the box
  // is not shown.
  if (AEvent->type() == QEvent::WindowDeactivate && isVisible())
    close();
  return QDialog::event(AEvent);
}

TAboutBox* ShowAboutBox(QWidget* AOwner, const QString& AHeader, const QString& ALang,
                        const QString& AFooter) {
  auto* box = new TAboutBox(AOwner, ALang);
  QString text;
  // A header goes on its own line before the build lines, and a footer goes after them.
  if (!AHeader.isEmpty())
    text += AHeader + "\n";
  // BuildInfoText separates its lines with "\r\n"; they become "\n" for the memo and the
  // clipboard.
  text += QString::fromStdString(BuildInfoText(CurrentBuildInfo())).replace("\r\n", "\n");
  if (!AFooter.isEmpty())
    text += "\n" + AFooter;
  box->SetBuildText(text);
  if (AOwner)
    box->move(AOwner->frameGeometry().center() - box->rect().center());
  box->show();
  // The box deletes itself when closed, so the returned pointer is good only while the box is
  // open.
  return box;
}

}  // namespace kiren
