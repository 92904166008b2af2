/*
 * Shows the issuance journal in a table and exports it to CSV. The filter fields go through
 * JournalFilterOf, which either builds a TJournalFilter or gives a message to show. Refresh
 * queries at most kMaxRows rows into FRows and FillTable renders them one cell per kColumns entry,
 * with failed rows in red. ExportCsv runs the same filter without a row limit and writes every
 * matching row to the chosen file. ShowInfo is the only place that sets the text below the table
 * and its error state.
 */
#include "ui/journal_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>
#include <chrono>

#include "base/safe_files.h"
#include "journal/journal_columns.h"
#include "journal/journal_export.h"
#include "operator/journal_open.h"
#include "ui/settings_file_system.h"
#include "ui_journal_dialog.h"

namespace kiren {

namespace {

const QColor kErrorColor(255, 0, 0);

QString Q(const std::string& AText) {
  return QString::fromStdString(AText);
}

QString OptNumber(const std::optional<int>& AValue) {
  return AValue ? QString::number(*AValue) : QString();
}

QString OptNumber(const std::optional<std::uint32_t>& AValue) {
  return AValue ? QString::number(*AValue) : QString();
}

// The record's system_clock time goes through milliseconds since the epoch, so QDateTime shows it
// in local time.
QString LocalTime(const TJournalRecord& ARow) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(ARow.Time.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString ResultText(const TJournalRecord& ARow) {
  QString text = Q(ARow.ResultText);
  // The code is prefixed only when the text does not already contain it: code 5 with "timeout"
  // gives "5: timeout", while "error 5" stays as it is.
  if (ARow.ResultCode != 0 && !text.contains(QString::number(ARow.ResultCode)))
    text = QString::number(ARow.ResultCode) + QStringLiteral(": ") + text;
  return text;
}

struct TColumn {
  // Text renders one cell of the column from a record.
  const char* Column;  // the journal column it shows (its caption too); nullptr: the time
  QString (*Text)(const TJournalRecord&);
};

// The operator's columns; the CSV file carries every field.
constexpr TColumn kColumns[] = {
    {nullptr, LocalTime},
    {"operation", [](const TJournalRecord& r) { return Q(OperationText(r.Operation)); }},
    {"card_uid", [](const TJournalRecord& r) { return Q(r.CardUid); }},
    {"code_dec", [](const TJournalRecord& r) { return Q(r.CodeDec); }},
    {"code_hex", [](const TJournalRecord& r) { return Q(r.CodeHex); }},
    {"verify",
     [](const TJournalRecord& r) {
       // When damage is recorded, its text replaces the check outcome caption.
       return Q(r.Damage.empty() ? CheckOutcomeCaption(r.Verify) : r.Damage);
     }},
    {"result_text", ResultText},
    {"card_type", [](const TJournalRecord& r) { return Q(r.CardType); }},
    {"block_no", [](const TJournalRecord& r) { return OptNumber(r.Block); }},
    {"code_offset", [](const TJournalRecord& r) { return OptNumber(r.Offset); }},
    {"code_size", [](const TJournalRecord& r) { return OptNumber(r.Size); }},
    {"layout", [](const TJournalRecord& r) { return Q(r.Layout); }},
    {"emitent", [](const TJournalRecord& r) { return OptNumber(r.Emitent); }},
    {"emission", [](const TJournalRecord& r) { return OptNumber(r.Emission); }},
    {"reader_port", [](const TJournalRecord& r) { return Q(r.ReaderPort); }},
    {"firmware", [](const TJournalRecord& r) { return Q(r.Firmware); }},
    {"station", [](const TJournalRecord& r) { return Q(r.Station); }},
    {"login", [](const TJournalRecord& r) { return Q(r.Login); }},
    {"user_data", [](const TJournalRecord& r) { return Q(r.UserData); }},
    {"series", [](const TJournalRecord& r) { return Q(r.Series); }},
};

QString Caption(const TColumn& AColumn) {
  // The time column has no journal column, so its caption is fixed here.
  return AColumn.Column ? QString::fromUtf8(JournalColumn(AColumn.Column).Caption)
                        : QStringLiteral("Время");
}

// A row counts as failed when it has damage, a failing check outcome, or a nonzero result code;
// Verified and NotChecked fall through to the result code.
bool Failed(const TJournalRecord& ARow) {
  if (!ARow.Damage.empty())
    return true;
  switch (ARow.Verify) {
    case TCheckOutcome::ReadBackDiffers:
    case TCheckOutcome::ReaderReportsOther:
    case TCheckOutcome::ReaderCannotRead:
    case TCheckOutcome::OtherCard:
      return true;
    case TCheckOutcome::Verified:
    case TCheckOutcome::NotChecked:
      break;
  }
  return ARow.ResultCode != 0;
}

std::chrono::system_clock::time_point LocalMidnight(const QDate& ADay) {
  // The local midnight at the start of ADay, as a system_clock point.
  return std::chrono::system_clock::time_point(
      std::chrono::milliseconds(QDateTime(ADay, QTime(0, 0)).toMSecsSinceEpoch()));
}

// Lets a code without a prefix count as hex: "1A" is read as hex, while "26" is read as decimal.
bool HasHexLetter(const std::string& AText) {
  for (const char c : AText)
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
      return true;
  return false;
}

std::string Trimmed(const std::string& AText) {
  return QString::fromStdString(AText).trimmed().toStdString();
}

QString AskWithFileDialog(QWidget* AParent, const QString& ASuggested) {
  return QFileDialog::getSaveFileName(AParent, QStringLiteral("Экспорт журнала"), ASuggested,
                                      QStringLiteral("CSV (*.csv)"));
}

}  // namespace

std::variant<TJournalFilter, std::string> JournalFilterOf(const std::string& ACode,
                                                          const std::string& AUid,
                                                          std::optional<QDate> ASince,
                                                          std::optional<QDate> AUntil) {
  TJournalFilter filter;
  const std::string code = Trimmed(ACode);
  if (!code.empty()) {
    // Both forms end up in CodeHex, so the filter always compares codes in hex form; for example,
    // "0x1A" and decimal "26" give the same filter.
    const bool hex = code.rfind("0x", 0) == 0 || code.rfind("0X", 0) == 0 || HasHexLetter(code);
    const auto normal = hex ? NormalizeCodeHex(code) : CodeDecimalToHex(code);
    if (!normal)
      return "Код карты «" + code + "» не является числом.";
    filter.CodeHex = *normal;
  }
  const std::string uid = Trimmed(AUid);
  if (!uid.empty()) {
    // A UID must be bare hex digits: a "0x" prefix is refused even though NormalizeCodeHex would
    // accept it.
    if (!NormalizeCodeHex(uid) || uid.rfind("0x", 0) == 0 || uid.rfind("0X", 0) == 0)
      return "UID «" + uid + "» должен состоять из шестнадцатеричных цифр.";
    filter.CardUid = uid;
  }
  // Equal dates are allowed and select that one day.
  if (ASince && AUntil && *AUntil < *ASince)
    return std::string("Начальная дата позже конечной.");
  if (ASince)
    filter.Since = LocalMidnight(*ASince);
  if (AUntil)
    filter.Until = LocalMidnight(AUntil->addDays(1));
  return filter;
}

TJournalDialog::TJournalDialog(IJournal* AJournal, const QString& AUnavailable, QWidget* AParent)
    : QDialog(AParent),
      ui(std::make_unique<Ui::TJournalDialog>()),
      FJournal(AJournal),
      FUnavailable(AUnavailable),
      FAskSavePath(AskWithFileDialog) {
  ui->setupUi(this);
  const QDate today = QDate::currentDate();
  // The date boxes default to the last 30 days; whether each one is used depends on its check box.
  ui->deSince->setDate(today.addDays(-30));
  ui->deUntil->setDate(today);
  SetupTable();
  if (FJournal) {
    // Which journal this is: a local file, or a register shared by the stations.
    auto* location =
        new QLabel(QString::fromStdString(op::JournalInUseText(FJournal->Location())), this);
    location->setObjectName(QStringLiteral("lJournalLocation"));
    location->setTextFormat(Qt::PlainText);
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->dialogLayout->insertWidget(0, location);
  }
  connect(ui->btnFind, &QPushButton::clicked, this, &TJournalDialog::Refresh);
  connect(ui->btnExport, &QPushButton::clicked, this, &TJournalDialog::btnExportClick);
  for (QLineEdit* edit : {ui->edtCode, ui->edtUid})
    connect(edit, &QLineEdit::returnPressed, this, &TJournalDialog::Refresh);
  // Without a journal, no query runs and both buttons stay disabled; the caller's text is shown in
  // red, or a default text when it is empty.
  if (!FJournal) {
    for (QWidget* w : {static_cast<QWidget*>(ui->btnFind), static_cast<QWidget*>(ui->btnExport)})
      w->setEnabled(false);
    ShowInfo(FUnavailable.isEmpty() ? QStringLiteral("Журнал недоступен.") : FUnavailable, true);
    return;
  }
  Refresh();
}

TJournalDialog::~TJournalDialog() = default;

void TJournalDialog::SetupTable() {
  QTableWidget* t = ui->tblRows;
  t->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList captions;
  for (const TColumn& c : kColumns)
    captions << Caption(c);
  t->setHorizontalHeaderLabels(captions);
  t->verticalHeader()->setVisible(false);
  // The rows are sized from the font height plus 6 pixels instead of the style's default.
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
  t->horizontalHeader()->setStretchLastSection(true);
}

// Returns the filter, or shows the field's error in red and returns nothing.
std::optional<TJournalFilter> TJournalDialog::FilterOrSay() {
  auto filter =
      JournalFilterOf(ui->edtCode->text().toStdString(), ui->edtUid->text().toStdString(),
                      ui->chSince->isChecked() ? std::optional(ui->deSince->date()) : std::nullopt,
                      ui->chUntil->isChecked() ? std::optional(ui->deUntil->date()) : std::nullopt);
  if (const auto* error = std::get_if<std::string>(&filter)) {
    ShowInfo(Q(*error), true);
    return std::nullopt;
  }
  return std::get<TJournalFilter>(filter);
}

bool TJournalDialog::Refresh() {
  if (!FJournal)
    return false;
  // FRows is cleared first, so a bad filter or a failed query leaves an empty table instead of
  // stale rows.
  FRows.clear();
  auto filter = FilterOrSay();
  if (!filter) {
    FillTable();
    return false;
  }
  filter->Limit = kMaxRows;
  auto rows = FJournal->Query(*filter);
  if (!rows) {
    FillTable();
    ShowInfo(Q(rows.error().Message), true);
    return false;
  }
  FRows = std::move(rows).value();
  FillTable();
  QString info = QStringLiteral("Записей: %1").arg(FRows.size());
  // Exactly kMaxRows rows means more may exist, so the note points to the export.
  if (FRows.size() == kMaxRows)
    info += QStringLiteral(" (показаны последние %1; экспорт сохранит все)").arg(kMaxRows);
  ShowInfo(info, false);
  return true;
}

void TJournalDialog::FillTable() {
  QTableWidget* t = ui->tblRows;
  // Repainting is off while every cell is replaced and back on at the end, so the table redraws
  // once.
  t->setUpdatesEnabled(false);
  t->clearContents();
  t->setRowCount(static_cast<int>(FRows.size()));
  for (int row = 0; row < static_cast<int>(FRows.size()); ++row) {
    const TJournalRecord& r = FRows[static_cast<std::size_t>(row)];
    const bool failed = Failed(r);
    for (int col = 0; col < static_cast<int>(std::size(kColumns)); ++col) {
      auto* item = new QTableWidgetItem(kColumns[col].Text(r));
      if (failed)
        item->setForeground(kErrorColor);
      t->setItem(row, col, item);
    }
  }
  t->resizeColumnsToContents();
  t->setUpdatesEnabled(true);
}

void TJournalDialog::ShowInfo(const QString& AText, bool AError) {
  FInfoIsError = AError;
  ui->lInfo->setText(AText);
  QPalette p = ui->lInfo->palette();
  // An error uses red; otherwise the label takes the dialog's own text color back, undoing an
  // earlier red.
  p.setColor(QPalette::WindowText, AError ? kErrorColor : palette().color(QPalette::WindowText));
  ui->lInfo->setPalette(p);
}

QString TJournalDialog::InfoText() const {
  return ui->lInfo->text();
}

bool TJournalDialog::ExportCsv(const QString& APath) {
  if (!FJournal)
    return false;
  auto filter = FilterOrSay();
  if (!filter)
    return false;
  // No Limit is set here, so the query returns every matching row, not only the kMaxRows shown.
  auto rows = FJournal->Query(*filter);
  if (!rows) {
    ShowInfo(Q(rows.error().Message), true);
    return false;
  }
  const std::string csv = JournalToCsv(
      rows.value(), ui->chCsvPlain->isChecked() ? TCsvStyle::Plain : TCsvStyle::Guarded);
  // The rows are the station's business: the file is the user's alone, and a link planted at
  // its name is replaced, not written through.
  std::string error;
  // On failure, the message shows the path the user chose together with the writer's error text.
  if (!WritePrivateFile(BaseFileName(APath), csv, error)) {
    ShowInfo(QStringLiteral("Не удалось сохранить файл %1: %2").arg(APath, Q(error)), true);
    return false;
  }
  ShowInfo(QStringLiteral("Сохранено записей: %1 в файл %2")
               .arg(rows.value().size())
               .arg(QDir::toNativeSeparators(APath)),
           false);
  return true;
}

void TJournalDialog::btnExportClick() {
  // The suggested file is in the home folder and named after today's date as journal-yyyyMMdd.csv.
  const QString suggested =
      QDir::home().filePath(QStringLiteral("journal-%1.csv")
                                .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
  const QString path = FAskSavePath ? FAskSavePath(this, suggested) : QString();
  // An empty path means the dialog was cancelled, so nothing is written and the info text stays as
  // it was.
  if (!path.isEmpty())
    ExportCsv(path);
}

}  // namespace kiren
