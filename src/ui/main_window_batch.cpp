#include "ui/main_window_batch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>

#include "journal/journal.h"
#include "operator/check_texts.h"
#include "operator/input.h"
#include "operator/params.h"
#include "ui/status_informer.h"
#include "worker/th.h"

namespace kiren {

namespace {

QString Q(const std::string& AText) {
  return QString::fromStdString(AText);
}

const QString kStartText = QStringLiteral("Начать серию");
const QString kStopText = QStringLiteral("Остановить");
const QString kRedStyle = QStringLiteral("color: #c00000;");

// Rows of the list of cards not made that the group keeps room for.
constexpr int kFailureRows = 3;

// Adds ALine to the shown list of cards not made; a line that does not fit is whole in its
// tooltip (made from plain text: a tooltip would render markup in the line).
void AddFailureLine(QListWidget* AList, const QString& ALine) {
  auto* item = new QListWidgetItem(ALine, AList);
  item->setToolTip(Qt::convertFromPlainText(ALine));
  AList->scrollToBottom();
  AList->show();
}

// A label for a line that quotes the journal or the reader: plain text, markup shown as it is.
QLabel* NewPlainLabel(QWidget* AParent, const QString& AName) {
  auto* label = new QLabel(AParent);
  label->setObjectName(AName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TBatchPanel::TBatchPanel(IBatchHost& AHost, QGridLayout& APlace, QWidget& AWindow)
    : QObject(&AWindow), FHost(AHost) {
  FRun = std::make_unique<op::TBatchRun>(
      AHost.Issuing(), [this](std::unique_ptr<TThAction>& A) { return FHost.TryQueue(A) && !A; },
      [this](const op::TBatchCardEvent& E) { OnEvent(E); });

  FBox = new QGroupBox(QStringLiteral("Серия"), APlace.parentWidget());
  FBox->setObjectName(QStringLiteral("gbBatch"));
  auto* grid = new QGridLayout(FBox);
  grid->setContentsMargins(6, 3, 6, 6);
  grid->setVerticalSpacing(3);

  auto* countRow = new QHBoxLayout();
  countRow->addWidget(new QLabel(QStringLiteral("Карт:"), FBox));
  FCount = new QSpinBox(FBox);
  FCount->setObjectName(QStringLiteral("seBatchCount"));
  FCount->setRange(1, 1000000);
  FCount->setValue(50);
  countRow->addWidget(FCount);
  FUntilStopped = new QCheckBox(QStringLiteral("до остановки"), FBox);
  FUntilStopped->setObjectName(QStringLiteral("chBatchUntilStopped"));
  countRow->addWidget(FUntilStopped);
  countRow->addStretch(1);
  FStart = new QPushButton(kStartText, FBox);
  FStart->setObjectName(QStringLiteral("btnBatch"));
  countRow->addWidget(FStart);
  grid->addLayout(countRow, 0, 0, 1, 2);

  auto* seriesRow = new QHBoxLayout();
  seriesRow->addWidget(new QLabel(QStringLiteral("Серия журнала:"), FBox));
  FSeries = new QLineEdit(QStringLiteral("main"), FBox);
  FSeries->setObjectName(QStringLiteral("edtBatchSeries"));
  FSeries->setMaximumWidth(120);
  seriesRow->addWidget(FSeries);
  seriesRow->addStretch(1);
  grid->addLayout(seriesRow, 1, 0, 1, 2);

  FProgressText = NewPlainLabel(FBox, QStringLiteral("lBatchProgress"));
  grid->addWidget(FProgressText, 2, 0, 1, 2);
  FLast = NewPlainLabel(FBox, QStringLiteral("lBatchLast"));
  grid->addWidget(FLast, 3, 0, 1, 2);
  FBar = new QProgressBar(FBox);
  FBar->setObjectName(QStringLiteral("pbBatch"));
  FBar->setRange(0, 1);
  FBar->setValue(0);
  grid->addWidget(FBar, 4, 0, 1, 2);
  FProblem = NewPlainLabel(FBox, QStringLiteral("lBatchProblem"));
  FProblem->setStyleSheet(kRedStyle);
  FProblem->setWordWrap(true);
  FProblem->hide();
  grid->addWidget(FProblem, 5, 0, 1, 2);
  // The cards of the run that were not made, with their spoiled codes.
  FFailures = new QListWidget(FBox);
  FFailures->setObjectName(QStringLiteral("lwBatchFailed"));
  FFailures->setStyleSheet(kRedStyle);
  // A line that does not fit goes on below; its tooltip holds it too.
  FFailures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFailures->setWordWrap(true);
  FFailures->setFixedHeight(FFailures->fontMetrics().height() * kFailureRows +
                            2 * FFailures->frameWidth() + 4);
  grid->addWidget(FFailures, 6, 0, 1, 2);
  grid->setRowStretch(7, 1);  // room the hidden list leaves stays below the group's lines

  APlace.addWidget(FBox, APlace.rowCount(), 0, 1, 2);
  // The window has a fixed size: it grows by the group (with the list and a line for the red
  // reason); the list shows only once a card was not made.
  FBox->setMinimumHeight(FBox->sizeHint().height() + FBox->fontMetrics().height());
  FFailures->hide();
  AWindow.setFixedSize(AWindow.width(),
                       AWindow.height() + FBox->minimumHeight() + APlace.verticalSpacing());
  connect(FUntilStopped, &QCheckBox::toggled, FCount,
          [this](bool AOn) { FCount->setEnabled(!AOn); });
  connect(FStart, &QPushButton::clicked, this, [this] { StartStopClick(); });
}

TBatchPanel::~TBatchPanel() = default;

void TBatchPanel::StartStopClick() {
  if (FRunning)
    Stop();
  else
    Start();
}

bool TBatchPanel::Start() {
  FProblem->hide();
  if (!FHost.Connected()) {
    FProblem->setText(QStringLiteral("Серия не запущена: считыватель не подключён"));
    FProblem->show();
    return false;
  }
  op::TBatchOptions options;
  try {
    options.Params = op::CardCodeParams(FHost.CardCodeInput());
  } catch (const op::TInputError& e) {
    FHost.Status().ShowError(Q(e.what()), QString(), true);
    return false;
  }
  options.FirstCode = op::CodeNumber(options.Params.Code);
  options.Count = FUntilStopped->isChecked() ? 0 : FCount->value();
  options.Series = FSeries->text().trimmed().toStdString();
  if (options.Series.empty())
    options.Series = "main";
  std::string error;
  if (!FRun->Start(options, error)) {
    FProblem->setText(Q(error));
    FProblem->show();
    return false;
  }
  FRunning = true;
  FHost.SetPollPeriod(op::kBatchPollPeriod);
  FStart->setText(kStopText);
  FCount->setEnabled(false);
  FUntilStopped->setEnabled(false);
  FSeries->setEnabled(false);
  FBar->setRange(0, options.Count > 0 ? static_cast<int>(options.Count) : 0);
  FBar->setValue(0);
  FLast->clear();
  FFailures->clear();
  FFailures->hide();
  FHost.BatchStateChanged();
  ShowProgress();
  // The card in the field when the run starts counts as placed.
  FRun->OnCard(FHost.LastCard());
  return true;
}

void TBatchPanel::Stop() {
  FRun->Stop();
  Finish();
}

void TBatchPanel::Finish() {
  if (!FRunning)
    return;
  FRunning = false;
  FHost.SetPollPeriod(TTh::kNormalPollPeriod);
  FStart->setText(kStartText);
  FCount->setEnabled(!FUntilStopped->isChecked());
  FUntilStopped->setEnabled(true);
  FSeries->setEnabled(true);
  if (FBar->maximum() == 0)
    FBar->setRange(0, 1);
  ShowProgress();
  ShowNextCode();
  FHost.BatchStateChanged();
}

void TBatchPanel::ShowNextCode() {
  // The next single write offers the first code the series has not handed out.
  FHost.OfferCardCode(FRun->Allocated());
}

void TBatchPanel::ConnectionEnded() {
  FRun->Flush();
  if (!FRunning)
    return;
  FRun->Stop();
  Finish();
  FProblem->setText(QStringLiteral("Серия остановлена: связь со считывателем прекращена"));
  FProblem->show();
}

void TBatchPanel::OnCard(const TCardInfo& ACard) {
  // A stopped run still takes the poll that ends its last write.
  if (!FRunning && !FRun->Busy())
    return;
  FRun->OnCard(ACard);
  ShowProgress();
}

void TBatchPanel::OnEvent(const op::TBatchCardEvent& AEvent) {
  switch (AEvent.Result) {
    case op::TBatchCardResult::Written:
      FProblem->hide();
      break;
    case op::TBatchCardResult::Skipped:
      FHost.Status().ShowInfo(
          QStringLiteral("UID ") + Q(AEvent.Uid) + QStringLiteral(": ") + Q(AEvent.Text),
          QString());
      break;
    case op::TBatchCardResult::Failed:
      AddFailureLine(FFailures, Q(op::BatchFailureText(FRun->Progress().Failures.back())));
      [[fallthrough]];
    case op::TBatchCardResult::RegisterAway:
      FProblem->setText(QStringLiteral("UID ") + Q(AEvent.Uid) + QStringLiteral(": ") +
                        Q(AEvent.Text.substr(0, AEvent.Text.find('\n'))));
      FProblem->show();
      break;
  }
  ShowProgress();
  if (!FRun->Armed())
    Finish();
  FHost.BatchStateChanged();
}

void TBatchPanel::ShowProgress() {
  const op::TBatchProgress& state = FRun->Progress();
  FProgressText->setText(Q(op::BatchProgressText(state)));
  if (!state.LastUid.empty())
    FLast->setText(QStringLiteral("UID ") + Q(state.LastUid) +
                   (state.LastCodeHex.empty()
                        ? QString()
                        : QStringLiteral(", код ") + Q(op::CodeForOperator(state.LastCodeHex))));
  if (FBar->maximum() > 0)
    FBar->setValue(static_cast<int>(std::min<std::int64_t>(state.Written, FBar->maximum())));
  if (!state.Problem.empty()) {
    FProblem->setText(Q(state.Problem));
    FProblem->show();
  }
}

}  // namespace kiren
