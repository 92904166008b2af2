/*
 * Serves as the operator's main window: it opens a reader connection through a TTh worker, shows
 * what the worker reports (device version, card in the field, decoded configuration) and queues
 * service actions back to it. FTh is non-null exactly while a worker lives; ThreadTerminated
 * clears it, and the destructor and closeEvent both rely on that to wait for or defer to the
 * worker's end. Which controls are enabled or visible is never set directly by the handlers but
 * recomputed from State() through ControlRules and ServiceRules. Card operations go through
 * FIssuing, which journals them, and FBatch follows each card and the connection's end.
 */
#include "ui/main_window.h"
#include "ui/main_window_batch.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <algorithm>

#include "base/message_sink.h"
#include "base/text_utils.h"
#include "info/about_box.h"
#include "info/program_icon.h"
#include "journal/journal.h"
#include "logging/program_dir.h"
#include "operator/issuing.h"
#include "operator/reader.h"
#include "operator/texts.h"
#include "protocol/card_layouts.h"
#include "serial/usb.h"
#include "serial/virtual_readers.h"
#include "ui/btn_spin_edit.h"
#include "ui/connection_end.h"
#include "ui/device_monitor.h"
#include "ui/journal_dialog.h"
#include "ui/keyboard_access.h"
#include "ui/qt_main_thread.h"
#include "ui/status_informer.h"
#include "ui_main_window.h"
#include "worker/actions.h"
#include "worker/th.h"
#include "worker/verify_actions.h"

namespace kiren {

namespace {

// The designed client area; the menu bar comes on top of it.
constexpr int kMinClientWidth = 581;
constexpr int kMinClientHeight = 257;
// Green marks a known reader version and the address label; red marks a failed version query.
const QColor kVersionColor(0, 128, 0);
const QColor kNoVersionColor(255, 0, 0);
const QString kNoVersionText = QStringLiteral("Нет информации о версии");
const QString kNoCardText = QStringLiteral("Нет карты");
// Kept as std::string because it is handed to FIssuing->AbandonPending as the journal's reason,
// not shown in a widget.
const std::string kWorkerEndedText = "Соединение со считывателем завершилось";

// The core's texts are std::string; fromStdString reads them as UTF-8, which the Cyrillic messages
// need.
QString Q(const std::string& AText) {
  return QString::fromStdString(AText);
}

// Labels paint their text in the WindowText role, so changing it in the widget's own palette
// recolours only that widget.
void SetTextColor(QWidget* AWidget, const QColor& AColor) {
  QPalette p = AWidget->palette();
  p.setColor(QPalette::WindowText, AColor);
  AWidget->setPalette(p);
}

// Wide enough for the longest item, as the style draws an editable combo box, and never
// narrower than designed.
void FitComboToItems(QComboBox* ACombo) {
  // The style is asked for the full combo width around the widest item, so the frame and arrow
  // button are included; for example a widest item of 120 px gives a content width of 126 before
  // the style adds its parts.
  const QFontMetrics metrics = ACombo->fontMetrics();
  int widest = 0;
  for (int i = 0; i < ACombo->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(ACombo->itemText(i)));
  QStyleOptionComboBox option;
  option.initFrom(ACombo);
  option.editable = ACombo->isEditable();
  // The line edit keeps a small margin on each side of its text, and a cursor at the end.
  constexpr int kLineEditMargins = 2 * 2 + 2;
  const QSize needed = ACombo->style()->sizeFromContents(
      QStyle::CT_ComboBox, &option, QSize(widest + kLineEditMargins, metrics.height()), ACombo);
  // A fixed width keeps the combo from resizing as the edit text changes; the max keeps the
  // designed width when all items are short.
  ACombo->setFixedWidth(std::max(needed.width(), ACombo->minimumWidth()));
}

// An explicit path (from --settings) wins; otherwise the location is derived from the program's
// directory.
op::TSettingsLocation SettingsLocation(const TMainWindowOptions& AOptions) {
  if (!AOptions.SettingsPath.isEmpty())
    return {AOptions.SettingsPath.toStdString()};
  return op::SettingsLocationFor(ProgramDir());
}

// Default port lister: only ports whose USB ids match kReaderPidVid are listed.
std::vector<std::string> ReaderPorts() {
  std::vector<std::string> ports;
  EnumComPorts(ports, kReaderPidVid);
  return ports;
}

}  // namespace

// FSettings is built from FSettingsLocation.Path, so FSettingsLocation must be declared before
// FSettings in the class, as members initialise in declaration order, not in this list's order.
TfMain::TfMain(TMainWindowOptions AOptions, QWidget* AParent)
    : QMainWindow(AParent),
      ui(std::make_unique<Ui::TfMain>()),
      FOptions(std::move(AOptions)),
      FMainThread(std::make_unique<TQtMainThread>()),
      FGate(FOptions.SmbConfPath),
      FSettingsLocation(SettingsLocation(FOptions)),
      FSettings(QString::fromStdString(FSettingsLocation.Path)) {
  // Options may bring their own port lister; without one the real USB enumeration is used.
  if (!FOptions.ListPorts)
    FOptions.ListPorts = ReaderPorts;
  SetupForm();
  // Start-up, in the order the controls depend on each other.
  FAppClosed = false;
  FCardIsHere = false;
  ui->lVerInfo->clear();
  ui->miUseWiegand->setVisible(false);
  ui->miUseWiegand->setChecked(false);
  miServiceSpace2->setVisible(false);
  // The issue tab starts hidden: the service gate then chooses between it and the card-code
  // tab when the first connection opens.
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsIssue), false);
  // cbPort must hold its items before anything below reads the current port.
  RefreshPortList();
  auto* blockNo = new TBtnSpinEdit(ui->beBlockNo, 0, 0, 252);
  auto* offset = new TBtnSpinEdit(ui->beOffset, 0, 0, 12);
  auto* size = new TBtnSpinEdit(ui->beSize, 4, 4, 10);
  // Any of the three edits changing re-runs the same handler, so block, offset and size are always
  // judged together.
  for (TBtnSpinEdit* spin : {blockNo, offset, size})
    connect(spin, &TBtnSpinEdit::Changed, this, &TfMain::beBlockNoChange);
  ui->PageControl1->setCurrentWidget(ui->tsPerco);
  // Run once by hand so the derived state matches the starting values, as no change signal has
  // fired yet.
  beBlockNoChange();
  // At this point FBatch does not exist yet, which is why State() checks it for null.
  UpdateControls(true);
  ui->cbVarIssue->setCurrentIndex(0);
  // The handlers are connected only in ConnectHandlers, so the initial layout choice must be
  // applied explicitly here.
  cbVarIssueChange();
  // ShowError, ShowInfo and StartDebugLog in main all go through FStatus, so it is created before
  // any of them can run.
  FStatus = new TStatusInformer(this, ui->StatusBar1, 1);
  LoadSettings();
  OpenJournal();
  FBatch = new TBatchPanel(*this, *ui->gridEmission, *this);
  // Runs after the form holds its final texts; menus and tabs share one accelerator set because
  // both are reached with Alt.
  AssignMnemonics(ui->MainMenu1, ui->PageControl1);
  EnterPressesButtons(this);
  new TMenuBarKeys(this);
  // Connected last, so the set-up changes above do not reach the click and change handlers.
  ConnectHandlers();
  if (FOptions.WatchDevices)
    FMonitor = new TDeviceMonitor(this, QString::fromStdString(VirtualReadersDir()));
}

TfMain::~TfMain() {
  // The worker calls into this window until it has ended; let it finish first.
  FDestroying = true;
  delete FJournalDialog;  // it reads the journal, which goes with the window
  // Terminate only asks the worker to stop; the loop keeps delivering its calls until
  // ThreadTerminated sets FTh to null.
  if (FTh) {
    FTh->Terminate();
    // Sleeps until the worker's next call or its end arrives; no busy loop.
    while (FTh)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

void TfMain::SetupForm() {
  ui->setupUi(this);
  setWindowIcon(ProgramIcon());
  NameServiceSeparators();
  // Two extra status bar panels after the first; panel 0 later shows the card status.
  ui->StatusBar1->AddPanel(100);
  ui->StatusBar1->AddPanel(50);
  ui->StatusBar1->setSizeGripEnabled(false);
  // Labels marked with the dynamic property "note" in the form are drawn grey and at 85% of their
  // font size.
  for (QLabel* note : findChildren<QLabel*>()) {
    if (!note->property("note").toBool())
      continue;
    SetTextColor(note, Qt::gray);
    QFont f = note->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    note->setFont(f);
  }
  SetTextColor(ui->lAddr, kVersionColor);
  ui->mCardInfo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(button); }"));
  // Hexadecimal pairs only; ">" shows the digits in upper case.
  ui->medtUserData->setInputMask(QStringLiteral(">hh hh hh hh hh hh hh hh hh hh;_"));
  ui->medtPassword->setInputMask(QStringLiteral(">hh hh hh hh hh hh;_"));
  ui->medtReadBlockPassword->setInputMask(QStringLiteral(">hh hh hh hh hh hh;_"));
  // Both key fields start fully filled so their six pairs are complete without typing.
  ui->medtPassword->setText(QStringLiteral("FF FF FF FF FF FF"));
  ui->medtReadBlockPassword->setText(QStringLiteral("FF FF FF FF FF FF"));
  // The combo's item order follows CardLayouts(), so an index in it is a position in that list.
  for (const TCardLayout& layout : CardLayouts())
    ui->cbVarIssue->addItem(QString::fromUtf8(layout.Caption));
  // The combo stays editable, but typed text is never added as a new item.
  ui->cbVarIssue->setInsertPolicy(QComboBox::NoInsert);
  FitComboToItems(ui->cbVarIssue);
  // Room for the whole user data and for the widest set of tabs (the issue tab and the
  // card-code tab are never shown together), so no tab hides behind scroll buttons.
  auto* userData = ui->medtUserData;
  // Ten "00 " groups plus two average characters; the extra room keeps the last pair and the
  // cursor visible.
  userData->setFixedWidth(
      userData->fontMetrics().horizontalAdvance(QStringLiteral("00 ").repeated(10)) +
      userData->fontMetrics().averageCharWidth() * 2);
  ui->PageControl1->tabBar()->setUsesScrollButtons(false);
  // The emission tab is hidden only while the window's size hint is taken, then shown again below.
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsEmission), false);
  // A fixed-size dialog frame: the layout decides the size, at least the designed one.
  setFixedSize(sizeHint().expandedTo(
      QSize(kMinClientWidth, kMinClientHeight + ui->MainMenu1->sizeHint().height())));
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsEmission), true);
}

// Names the first four separators of the service menu in menu order; any further separators stay
// unnamed, and the third is kept in miServiceSpace2 so it can be hidden.
void TfMain::NameServiceSeparators() {
  static const char* const kNames[] = {"pmiN3", "miServiceSpace", "miServiceSpace2", "pmiN2"};
  std::size_t i = 0;
  for (QAction* a : ui->miService->actions()) {
    if (!a->isSeparator() || i == std::size(kNames))
      continue;
    a->setObjectName(QString::fromLatin1(kNames[i]));
    if (i == 2)
      miServiceSpace2 = a;
    ++i;
  }
}

void TfMain::ConnectHandlers() {
  connect(ui->bOpen, &QPushButton::clicked, this, &TfMain::bOpenClick);
  connect(ui->miExit, &QAction::triggered, this, &QWidget::close);
  connect(ui->miJournal, &QAction::triggered, this, &TfMain::ShowJournalDialog);
  connect(ui->miAbout, &QAction::triggered, this, &TfMain::miAboutClick);
  connect(ui->pmiReadConfig, &QAction::triggered, this, &TfMain::pmiReadConfigClick);
  // Each pair shares one handler, which tells the query item from the setting item by the sender
  // passed in.
  for (QAction* item : {ui->miSetMode, ui->miCheckMode})
    connect(item, &QAction::triggered, this, [this, item] { miCheckModeClick(item); });
  for (QAction* item : {ui->pmiSetEmissionPrior, ui->pmiCheckEmissionPrior})
    connect(item, &QAction::triggered, this, [this, item] { pmiSetEmissionPriorClick(item); });
  connect(ui->miUseWiegand, &QAction::triggered, this, &TfMain::miUseWiegandClick);
  connect(ui->miClearCard, &QAction::triggered, this, &TfMain::miClearCardClick);
  connect(ui->bWritePercoStt, &QPushButton::clicked, this, &TfMain::bWritePercoSttClick);
  connect(ui->bEmitCard, &QPushButton::clicked, this, &TfMain::bEmitCardClick);
  connect(ui->btnIssue, &QPushButton::clicked, this, &TfMain::btnIssueClick);
  connect(ui->btnReadBlock, &QPushButton::clicked, this, &TfMain::btnReadBlockClick);
  // Each key edit passes itself first and its partner second, so one handler serves both
  // directions.
  connect(ui->beKey, &QLineEdit::textChanged, this, [this] { beKeyChange(ui->beKey, ui->beKeyA); });
  connect(ui->beKeyA, &QLineEdit::textChanged, this,
          [this] { beKeyChange(ui->beKeyA, ui->beKey); });
  connect(ui->cbVarIssue, &QComboBox::currentIndexChanged, this, &TfMain::cbVarIssueChange);
  connect(ui->cbVarIssue, &QComboBox::editTextChanged, this, &TfMain::cbVarIssueChange);
  connect(ui->seCodeEmitent, &QSpinBox::valueChanged, this, &TfMain::seCodeEmissionChange);
}

// ---- Port list and device changes ---------------------------------------------------------

void TfMain::RefreshPortList() {
  // The previous selection is kept if that port is still listed; otherwise the first port is
  // chosen, or none when the list is empty.
  const QString current = ui->cbPort->currentText();
  QStringList items;
  for (const std::string& port : FOptions.ListPorts())
    items << Q(port);
  // Clearing and refilling would otherwise emit index changes for a port nobody chose.
  QSignalBlocker block(ui->cbPort);
  ui->cbPort->clear();
  ui->cbPort->addItems(items);
  const int index = ui->cbPort->findText(current, Qt::MatchExactly);
  ui->cbPort->setCurrentIndex(index >= 0 ? index : (items.isEmpty() ? -1 : 0));
}

// Exact match only; an unlisted name leaves the selection as it was and returns false.
bool TfMain::SelectPort(const QString& APort) {
  const int index = ui->cbPort->findText(APort, Qt::MatchExactly);
  if (index >= 0)
    ui->cbPort->setCurrentIndex(index);
  return index >= 0;
}

bool TfMain::event(QEvent* AEvent) {
  // Ports are refreshed only for WParam 1; other values of this event are still consumed here and
  // never reach QMainWindow.
  if (AEvent->type() == TRefreshPortsEvent::kType) {
    if (static_cast<TRefreshPortsEvent*>(AEvent)->WParam == 1)
      RefreshPortList();
    return true;
  }
  return QMainWindow::event(AEvent);
}

// ---- Connection -----------------------------------------------------------------------------

void TfMain::Open() {
  // bOpenClick toggles the connection, so it is only called when no worker is running.
  if (!FTh)
    bOpenClick();
}

void TfMain::bOpenClick() {
  // With a worker running the button ends the connection; the rest of the tidying happens in
  // ThreadTerminated.
  if (FTh) {
    FTh->Terminate();
    return;
  }
  UpdateControls(false);
  FStatus->Clear();  // a previous connection's end is no longer news
  FThPort = ui->cbPort->currentText().toStdString();
  // Cleared so a previous connection's version failure is not reported for this one; ShowDevInfo
  // sets it anew.
  FVersionError = 0;
  FTh = TTh::Create(
      FThPort, ui->miUseWiegand->isChecked(), [this](TTh* ASender) { ThreadTerminated(*ASender); },
      *this, *FMainThread);
  // An unreadable offset counts as 0 and an unreadable size as op::kFixedCodeSize; the size is
  // sent only when the code fits in a block, so offset 10 with size 8 needs op::kBlockSize of at
  // least 18.
  int offset = 0, size = 0;
  if (!TryStrToInt(ui->beOffset->text().toStdString(), offset))
    offset = 0;
  if (!TryStrToInt(ui->beSize->text().toStdString(), size))
    size = op::kFixedCodeSize;
  if (offset + size <= op::kBlockSize)
    FTh->SetCodeSize(size);
}

void TfMain::ThreadTerminated(const TTh& AWorker) {
  // FTh is cleared first, so State() and the destructor's wait loop see the worker gone.
  FTh = nullptr;
  FLastCard = {};
  FBatch->ConnectionEnded();
  // Operations whose completion never came may have reached the card: journal them.
  if (FIssuing->PendingCount() > 0)
    FIssuing->AbandonPending(kWorkerEndedText);
  if (FDestroying)
    return;
  // closeEvent ignored the first close while the worker lived; with FTh now null this close is
  // accepted.
  if (FAppClosed) {
    close();
    return;
  }
  ReportConnectionEnd(AWorker);
  // The card shown was the worker's: without a connection nothing is known about the field
  // (after a hang-up the last card would stay on screen and keep the card commands enabled).
  ui->mCardInfo->clear();
  ui->StatusBar1->SetPanelText(0, QString());
  FCardIsHere = false;
  RefreshPortList();
  UpdateControls(true);
  ui->beSize->setEnabled(true);
}

void TfMain::ReportConnectionEnd(const TTh& AWorker) {
  TConnectionEnd end;
  end.Reason = AWorker.EndReason();
  // An end the operator asked for is not news and reports nothing.
  if (end.Reason == TEndReason::Requested)
    return;
  end.Port = FThPort;
  end.PortError = AWorker.PortErrorStr();
  end.VersionError = FVersionError;
  // Only for a busy port are the processes holding its device listed in the message.
  if (end.Reason == TEndReason::PortBusy)
    end.Holders = PortHolders(PortDevicePath(FThPort));
  FStatus->ShowError(Q(ConnectionEndText(end)), QString(), false);
  // Other failures put the version label back to the normal text colour.
  if (end.Reason != TEndReason::NoVersion)  // that one already shows in red
    SetTextColor(ui->lVerInfo, palette().color(QPalette::WindowText));
}

void TfMain::closeEvent(QCloseEvent* AEvent) {
  if (FTh) {
    // Close once the worker has ended (ThreadTerminated closes again).
    FAppClosed = true;
    FTh->Terminate();
    AEvent->ignore();
  } else {
    AEvent->accept();
  }
  // Runs on every close attempt, so with a worker running settings are saved both now and on the
  // deferred close.
  SaveSettings(sgClose);
}

// ---- What the worker shows ------------------------------------------------------------------

void TfMain::ShowDevInfo(const TDevInfo& ADevInfo, int AError) {
  // Kept for ReportConnectionEnd, which reports a version failure when the connection ends.
  FVersionError = AError;
  if (AError == 0) {
    ui->lVerInfo->setText(Q(ADevInfo.verInfo));
    SetTextColor(ui->lVerInfo, kVersionColor);
  } else {
    ui->lVerInfo->setText(kNoVersionText);
    SetTextColor(ui->lVerInfo, kNoVersionColor);
  }
  FDevInfo = ADevInfo;
  FIssuing->SetReader(
      {ui->cbPort->currentText().toStdString(), AError == 0 ? ADevInfo.verInfo : ""});
  const TCapabilities caps = Capabilities(FDevInfo);
  if (caps.CodeSize) {
    UpdateServiceControls(true);
    // Checked after UpdateServiceControls, so the mode is taken only when the rules allow setting
    // it.
    if (ui->miSetMode->isEnabled()) {
      FModeTag = FDevInfo.mode;
      UpdateModeMenu();
    }
  } else {
    // Readers without a settable code size always use op::kFixedCodeSize, and the edit is then
    // disabled below.
    ui->beSize->setText(QString::number(op::kFixedCodeSize));
  }
  ui->beSize->setEnabled(caps.CodeSize);
  ui->chLBS->setVisible(caps.ByteOrder);
}

void TfMain::ShowCardInfo(const TCardInfo& ACardInfo) {
  FLastCard = ACardInfo;
  const bool present = ACardInfo.status.CardPresent();
  QString text = kNoCardText;
  if (present) {
    text = QStringLiteral("Тип: ") + Q(ACardInfo.CardType()) + QStringLiteral("\r\nUID: ") +
           Q(ACardInfo.UIDStr());
    if (!ACardInfo.desc.empty())
      text += QStringLiteral("\r\n\r\n") + Q(ACardInfo.desc);
  }
  // QPlainTextEdit returns "\n" line ends, so the new text is compared in that form; unchanged
  // text is not set again on each report, which would reset the cursor and scroll.
  if (ui->mCardInfo->toPlainText() != QString(text).replace(QStringLiteral("\r\n"), "\n"))
    ui->mCardInfo->setPlainText(text);
  // Four upper-case hex digits, so status 0x2a shows as "Статус: 0x002A".
  ui->StatusBar1->SetPanelText(
      0, QStringLiteral("Статус: 0x") +
             QStringLiteral("%1").arg(ACardInfo.status.data, 4, 16, QChar('0')).toUpper());
  SetCardIsHere(present);
  FBatch->OnCard(ACardInfo);
}

void TfMain::SetCardIsHere(bool AValue) {
  // Only a change re-runs the enabling rules, not every card report.
  if (AValue == FCardIsHere)
    return;
  FCardIsHere = AValue;
  UpdateControls(FTh == nullptr);
}

void TfMain::ShowConfigInfo(const TConfig& AConfig) {
  const op::TReaderConfig config = op::DecodeConfig(AConfig);
  const std::pair<const std::optional<std::string>&, QLineEdit*> fields[] = {
      {config.BlockNo, ui->beBlockNo}, {config.Offset, ui->beOffset}, {config.Size, ui->beSize}};
  // Only the fields the decoded configuration carries are overwritten; the others keep what the
  // operator entered.
  for (const auto& [value, edit] : fields)
    if (value)
      edit->setText(Q(*value));
  if (config.ReverseOrder)
    ui->chLBS->setChecked(*config.ReverseOrder);
  if (config.Mode)
    FModeTag = *config.Mode;
  if (config.EmissionPrior)
    FEmissionPriorTag = *config.EmissionPrior;
  UpdateModeMenu();
}

// ---- Enabling rules ---------------------------------------------------------------------------

bool TfMain::IssueTabVisible() const {
  return ui->PageControl1->isTabVisible(ui->PageControl1->indexOf(ui->tsIssue));
}

TControlState TfMain::State() const {
  TControlState s;
  s.WorkerExists = FTh != nullptr;
  s.CardIsHere = FCardIsHere;
  s.VerMajor = FDevInfo.verMajor;
  s.ServiceGate = FGate.IsKiren();
  s.IssueTabVisible = IssueTabVisible();
  // FBatch is null while the constructor first calls UpdateControls.
  s.BatchRunning = FBatch != nullptr && FBatch->Running();
  return s;
}

void TfMain::UpdateControls(bool APortClosed) {
  const TControlFlags f = ControlRules(State(), APortClosed);
  ui->cbPort->setEnabled(f.PortEnabled);
  ui->bOpen->setText(Q(f.OpenCaption));
  ui->bWritePercoStt->setEnabled(f.WritePercoSttEnabled);
  ui->bEmitCard->setEnabled(f.EmitCardEnabled);
  ui->btnReadBlock->setEnabled(f.ReadBlockEnabled);
  ui->miUseWiegand->setEnabled(f.UseWiegandEnabled);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsReadBlock),
                                  f.ReadBlockTabVisible);
  // Service controls follow whether a worker exists, not the APortClosed argument.
  UpdateServiceControls(FTh != nullptr);
}

void TfMain::UpdateServiceControls(bool AConnected) {
  const TServiceFlags f = ServiceRules(State(), AConnected);
  ui->miSetMode->setEnabled(f.SetModeEnabled);
  ui->miCheckMode->setEnabled(f.SetModeEnabled);
  ui->pmiReadConfig->setEnabled(f.ReadConfigEnabled);
  ui->pmiSetEmissionPrior->setEnabled(f.EmissionPriorEnabled);
  ui->pmiCheckEmissionPrior->setEnabled(f.EmissionPriorEnabled);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsIssue), f.IssueTabVisible);
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->tsEmission), f.EmissionTabVisible);
  // When the rules leave this unset, the clear item and the issue button keep their current state.
  if (f.ClearCardEnabled) {
    ui->miClearCard->setEnabled(*f.ClearCardEnabled);
    ui->btnIssue->setEnabled(*f.ClearCardEnabled);
  }
}

void TfMain::UpdateModeMenu() {
  ui->miSetMode->setText(Q(ModeMenuCaption(FModeTag)));
  // miSetMode's text has just changed, so the service menu's accelerators are given again.
  AssignMenuMnemonics(ui->miService);
  ui->pmiSetEmissionPrior->setChecked(FEmissionPriorTag == 1);
}

// ---- Service menu -----------------------------------------------------------------------------

bool TfMain::TryQueue(std::unique_ptr<TThAction>& AAction) {
  return FTh != nullptr && FTh->TryExec(AAction);
}

void TfMain::SetPollPeriod(std::chrono::milliseconds APeriod) {
  if (FTh != nullptr)
    FTh->SetPollPeriod(APeriod);
}

// Without a worker nothing is queued and no message is shown; a refused action is withdrawn from
// the issuing side and the busy message is shown.
bool TfMain::Queue(std::unique_ptr<TThAction> AAction) {
  if (!FTh)
    return false;
  if (FTh->TryExec(AAction))
    return true;
  if (FIssuing)
    FIssuing->Withdraw(*AAction);
  ShowError(op::kMsgReaderBusy);
  return false;
}

void TfMain::ShowError(const std::string& AText) {
  FStatus->ShowError(Q(AText), QString(), true);
}

void TfMain::ShowInfo(const std::string& AText) {
  FStatus->ShowInfo(Q(AText), QString());
}

void TfMain::pmiReadConfigClick() {
  if (!FTh)
    return;
  Queue(std::make_unique<TAcReadConfig>([this](TThAction& a) { ReadConfigDone(a); }));
}

void TfMain::ReadConfigDone(TThAction& AAction) {
  if (AAction.ErrCode() != 0) {
    // The worker's error code is shown as a plain decimal number.
    ShowError("Ошибка при чтении конфигурации: " + std::to_string(AAction.ErrCode()));
    return;
  }
  ShowInfo("Конфигурация успешно считана");
  ShowConfigInfo(static_cast<TAcReadConfig&>(AAction).Config());
}

void TfMain::miCheckModeClick(QAction* ASender) {
  if (!FTh)
    return;
  // The check item sends a query; the set item sends the mode following the current tag.
  const std::uint8_t mode = ASender == ui->miCheckMode ? kModeQuery : op::NextModeValue(FModeTag);
  // Building the action may throw; the message is shown as a warning and nothing is queued.
  try {
    Queue(std::make_unique<TAcSetupMode>(mode, [this](TThAction& a) { SetupModeDone(a); }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

// Shared by both mode kinds: the reported text is shown as info or error, and ATag is updated from
// the outcome, so the menu reflects the reader's answer.
void TfMain::ModeDone(op::TModeKind AKind, TThAction& AAction, int& ATag) {
  const auto& action = static_cast<TAcSetupMode&>(AAction);
  const op::TModeOutcome outcome =
      op::ModeOutcome(AKind, AAction.ErrCode(), action.Mode(), action.Answer());
  if (outcome.Ok)
    ShowInfo(outcome.Text);
  else
    ShowError(outcome.Text);
  ATag = op::ModeTagAfter(outcome, action.Mode(), ATag);
  UpdateModeMenu();
  UpdateControls(FTh == nullptr);
}

void TfMain::SetupModeDone(TThAction& AAction) {
  ModeDone(op::TModeKind::Universal, AAction, FModeTag);
}

void TfMain::pmiSetEmissionPriorClick(QAction* ASender) {
  // QAction toggles its own check mark on the click; this puts it back to the last known tag until
  // the answer arrives.
  UpdateModeMenu();  // the check mark follows the reader's answer, not the click
  if (!FTh)
    return;
  const std::uint8_t mode =
      ASender == ui->pmiCheckEmissionPrior ? kModeQuery : op::NextModeValue(FEmissionPriorTag);
  try {
    Queue(std::make_unique<TAcSetupEmissionPrior>(mode,
                                                  [this](TThAction& a) { EmissionPriorDone(a); }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

void TfMain::EmissionPriorDone(TThAction& AAction) {
  ModeDone(op::TModeKind::EmissionPrior, AAction, FEmissionPriorTag);
}

void TfMain::miUseWiegandClick() {
  // QAction has already toggled its check mark.
  if (FTh)
    FTh->UseWiegand(ui->miUseWiegand->isChecked());
}

void TfMain::miClearCardClick() {
  if (!FTh)
    return;
  try {
    // The issuing gate may refuse before anything is queued; the refusal text is shown and no
    // action is created.
    if (const op::TGate gate = FIssuing->BeforeOperation(TJournalOperation::Clear); !gate.Go) {
      ShowRefusal(gate.Text);
      return;
    }
    const op::TCardSeen card = op::CardSeen(FLastCard);
    Queue(FIssuing->Clear(
        card, [this, tag = CardTag(card)](const op::TVerdict& v, TAcClearCardChecked& a) {
          ClearCardDone(v, a, tag);
        }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

void TfMain::miAboutClick() {
  ShowAboutBox(this);
}

}  // namespace kiren
