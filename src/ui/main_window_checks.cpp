// The window's checked card operations: the issuing service that guards, journals and judges
// them, the issuance journal and its window, and the access conditions of a sector trailer in
// the block-read tab.
#include <QMetaObject>

#include "base/message_sink.h"
#include "base/text_utils.h"
#include "journal/journal.h"
#include "operator/block_text.h"
#include "operator/issuing.h"
#include "operator/journal_open.h"
#include "operator/texts.h"
#include "ui/journal_dialog.h"
#include "ui/main_window.h"
#include "ui/status_informer.h"
#include "ui_main_window.h"
#include "worker/verify_actions.h"

namespace kiren {

namespace {

const std::string kDuplicateCaption = "Повтор кода карты";

// The informer cuts a message at its first carriage return; the journal keeps the rest.
QString InformerText(const std::string& AText) {
  return QString::fromStdString(AText).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

}  // namespace

void TfMain::OpenJournal() {
  // [Journal] of settings.ini chooses the journal, as for kiren-cli; --journal-file wins.
  // Where settings.ini is, when the operator should know, is said with the journal's notes.
  op::TJournalOpening journal =
      op::OpenStationJournal({.Path = FOptions.JournalPath.toStdString()}, FSettingsLocation);
  const bool ok = journal.Ok();
  std::string recovered = journal.Recovered;
  const std::string location = journal.Location;
  // How safely the journal is kept (an unverified server, a register this login may
  // rewrite) is said each time it opens, before what was recovered.
  if (!journal.Warning.empty())
    recovered = journal.Warning + (recovered.empty() ? "" : "\n" + recovered);
  op::TIssuingQuestions questions{
      .GoOnWithoutJournal =
          [](const std::string& AText) { return MsgQuestion(op::kMsgJournalCaption, AText); },
      .WriteDuplicate =
          [](const TCodeOnOtherCard&, const std::string& AText) {
            // Enter must not write a code that is already on another card.
            return MsgCautiousQuestion(kDuplicateCaption, AText);
          }};
  FIssuing = std::make_unique<op::TIssuingService>(std::move(journal), op::LocalStation(),
                                                   std::move(questions));
  if (!ok)
    FStatus->ShowError(InformerText(FIssuing->JournalError()), QString(), false);
  else
    FStatus->ShowInfo(QString::fromStdString(op::JournalInUseText(location)), QString());
  // Warnings about the journal, and writes a killed run left unfinished (journaled just now,
  // said once), in red.
  if (ok && !recovered.empty())
    FStatus->ShowError(InformerText(recovered), QString(), false);
}

IJournal* TfMain::Journal() const {
  return FIssuing->Journal();
}

QString TfMain::JournalError() const {
  return QString::fromStdString(FIssuing->JournalError());
}

TJournalDialog* TfMain::ShowJournalDialog() {
  if (!FJournalDialog) {
    FJournalDialog = new TJournalDialog(Journal(), JournalError(), this);
    FJournalDialog->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    FJournalDialog->Refresh();
  }
  FJournalDialog->show();
  FJournalDialog->raise();
  FJournalDialog->activateWindow();
  return FJournalDialog;
}

void TfMain::JournalChanged() {
  if (FJournalDialog && FJournalDialog->isVisible())
    FJournalDialog->Refresh();
}

void TfMain::ShowBlockText(int ABlockNo, const TBlock& AData, op::TKeyView AKeys) {
  ui->edtValueBlock->setText(QString::fromStdString(op::BlockHexText(ABlockNo, AData, AKeys)));
  QString text;
  if (const auto access = op::TrailerAccessText(ABlockNo, AData))
    text = QStringLiteral("Блок %1 — трейлер сектора %2\n")
               .arg(ABlockNo)
               .arg(TProtocol::GetSector(ABlockNo)) +
           QString::fromStdString(*access).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ui->mAccessConditions->setPlainText(text);
  ui->mAccessConditions->setToolTip(text);
}

// ---- Verdicts -------------------------------------------------------------------------------

void TfMain::ShowVerdict(const op::TVerdict& AVerdict, const std::string& ATag) {
  JournalChanged();
  const QString tag = QString::fromStdString(ATag);
  if (AVerdict.Ok) {
    FStatus->ShowInfo(InformerText(AVerdict.Text), tag);
    return;
  }
  // A card that failed its check, or an operation missing from the journal, stays in the
  // status bar until the next message, and the operator gets every finding in a box (posted,
  // so that the worker is not held while the box is open).
  const bool details = AVerdict.CheckFailed || AVerdict.Check.Outcome == TCheckOutcome::OtherCard ||
                       AVerdict.Journaling == op::TJournaling::Failed;
  FStatus->ShowError(InformerText(AVerdict.Text), tag, !details);
  if (details)
    QMetaObject::invokeMethod(
        this, [text = AVerdict.Text] { MsgWarning(text); }, Qt::QueuedConnection);
}

void TfMain::ShowRefusal(const std::string& AText, const std::string& ATag) {
  FStatus->ShowError(InformerText(AText), QString::fromStdString(ATag), true);
}

void TfMain::ShowReportedCard(const std::string& AText) {
  if (!FLastCard.status.CardPresent())
    return;
  TCardInfo card = FLastCard;
  card.desc = AText;
  ShowCardInfo(card);
}

void TfMain::CardCodeDone(const op::TVerdict& AVerdict, TAcWriteCardCodeChecked& AAction,
                          const std::string& ATag) {
  if (AVerdict.CounterMoves) {
    // A code whose write went out is never offered again, whatever its check found.
    IncCardCode();
    if (!SaveSettings(sgCardCode))
      return;
  }
  ShowVerdict(AVerdict, ATag);
  if (!AVerdict.Done)
    return;
  ShowBlockText(TProtocol::GetTBlock(AAction.BlockNo()), AAction.BlockData(), op::TKeyView::Masked);
  ShowCheckedCard(AAction);
}

void TfMain::ShowCheckedCard(const TCardCheck& ACheck) {
  if (!ACheck.Reported())
    return;
  const auto& field = ACheck.Binding().Field;
  if (field && FLastCard.status.CardPresent() && field->UIDStr() != FLastCard.UIDStr()) {
    TCardInfo card = *field;
    card.desc = ACheck.Reported()->Text;
    ShowCardInfo(card);
    return;
  }
  ShowReportedCard(ACheck.Reported()->Text);
}

void TfMain::IssueDone(const op::TVerdict& AVerdict, TAcIssueCardChecked& AAction,
                       const std::string& ATag) {
  ShowVerdict(AVerdict, ATag);
  ShowCheckedCard(AAction);
}

void TfMain::ClearCardDone(const op::TVerdict& AVerdict, TAcClearCardChecked& AAction,
                           const std::string& ATag) {
  ShowVerdict(AVerdict, ATag);
  ShowCheckedCard(AAction);
}

void TfMain::PercoSttDone(const op::TVerdict& AVerdict, TAcPercoSttRead& AAction) {
  if (AVerdict.Done && !SaveSettings(sgEmission))
    return;
  ShowVerdict(AVerdict);
  // What the reader reports under the parameters it now holds.
  if (AAction.Reported())
    ShowReportedCard(AAction.Reported()->Text);
}

}  // namespace kiren
