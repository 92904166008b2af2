// The four editor tabs of the main window: emission parameters, card code, card issue and
// block read, with their validation, completion handlers and settings.ini.
#include <QAction>

#include "base/message_sink.h"
#include "base/text_utils.h"
#include "logging/dbg_logger.h"
#include "operator/issuing.h"
#include "operator/log_keys.h"
#include "operator/log_settings.h"
#include "operator/params.h"
#include "operator/reader.h"
#include "operator/texts.h"
#include "protocol/card_layouts.h"
#include "protocol/protocol.h"
#include "ui/main_window.h"
#include "ui/status_informer.h"
#include "ui_main_window.h"
#include "worker/actions.h"
#include "worker/th.h"
#include "worker/verify_actions.h"

namespace kiren {

namespace {

// These keys are shared by LoadSettings and SaveSettings. The card code is stored with kHexPrefix
// when chHex is checked, so one value carries both the code and its notation.
const QString kKeyBlockNo = QStringLiteral("BlockNo");
const QString kKeyOffset = QStringLiteral("Offset");
const QString kKeySize = QStringLiteral("Size");
const QString kKeyLbs = QStringLiteral("LBS");
const QString kKeyCardCode = QStringLiteral("CardCode");
const QString kHexPrefix = QStringLiteral("0x");

}  // namespace

// The card an operation was started for, as the status history names it.
std::string CardTag(const op::TCardSeen& ACard) {
  // An empty Uid still yields a tag, "UID —", so a status line exists even when no card was seen.
  return "UID " + (ACard.Uid.empty() ? std::string("—") : ACard.Uid);
}

namespace {

// Gives the text of a line edit as std::string; every input builder below reads its fields through
// it.
std::string S(const QLineEdit* AEdit) {
  return AEdit->text().toStdString();
}

}  // namespace

// ---- Emission parameters ----------------------------------------------------------------------

void TfMain::beBlockNoChange() {
  // lAddr changes only when all three fields parse as integers. A half-typed value such as "1a"
  // leaves the last address shown.
  int block = 0, offset = 0, size = 0;
  if (!TryStrToInt(S(ui->beBlockNo), block) || !TryStrToInt(S(ui->beOffset), offset) ||
      !TryStrToInt(S(ui->beSize), size))
    return;
  ui->lAddr->setText(QString::fromStdString(op::AddrText(block, offset, size)));
}

void TfMain::beKeyChange(QLineEdit* ASource, QLineEdit* AMirror) {
  // Text is copied only when the two edits differ, so a mirror that already matches is left
  // untouched.
  if (AMirror->text() != ASource->text())
    AMirror->setText(ASource->text());
}

op::TEmissionInput TfMain::EmissionInput() const {
  // ReverseOrder is true only when chLBS is shown and checked; the check state of a hidden box is
  // ignored.
  return {.Key = S(ui->beKey),
          .BlockNo = S(ui->beBlockNo),
          .Offset = S(ui->beOffset),
          .Size = S(ui->beSize),
          .ReverseOrder = !ui->chLBS->isHidden() && ui->chLBS->isChecked()};
}

void TfMain::bWritePercoSttClick() {
  try {
    // Parsing may ask the operator about a sector trailer through a question box. Any exception
    // from parsing, the gate or the service ends in a warning box instead of a queued write.
    const auto pars = op::EmissionParams(EmissionInput(), [](int ASector) {
      return MsgQuestion(op::kMsgTrailerCaption, op::TrailerQuestionText(ASector));
    });
    // An empty result, or no worker, returns without a message.
    if (!pars || !FTh)
      return;
    // The journal gate runs before anything is queued; a refusal is shown in red and nothing
    // reaches the reader.
    if (const op::TGate gate = FIssuing->BeforeOperation(TJournalOperation::EmissionWrite);
        !gate.Go) {
      ShowRefusal(gate.Text);
      return;
    }
    Queue(FIssuing->WriteEmission(
        *pars, op::CardSeen(FLastCard),
        [this](const op::TVerdict& v, TAcPercoSttRead& a) { PercoSttDone(v, a); }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

// ---- Card code --------------------------------------------------------------------------------

op::TCardCodeInput TfMain::CardCodeInput() const {
  return {.BlockNo = S(ui->beBlockNo),
          .Offset = S(ui->beOffset),
          .Size = S(ui->beSize),
          .KeyA = S(ui->beKeyA),
          .KeyB = S(ui->beKeyB),
          .OldKeyB = S(ui->beOldKeyB),
          .Code = {.Digits = S(ui->beCardCode), .Hex = ui->chHex->isChecked()}};
}

void TfMain::bEmitCardClick() {
  if (!FTh)
    return;
  try {
    const op::TCardCodeInput input = CardCodeInput();
    const op::TCardCodeParams params = op::CardCodeParams(input);
    const op::TCardSeen card = op::CardSeen(FLastCard);
    // The tag joins the card and the code, as "UID 04A1B20C, код " followed by the code in its
    // notation. The refusal and the completion both use it, so status history lines name the card.
    const std::string tag = CardTag(card) + ", код " + op::CardCodeNotation(input.Code);
    if (const op::TGate gate = FIssuing->BeforeCardCodeWrite(params, card); !gate.Go) {
      ShowRefusal(gate.Text, tag);
      return;
    }
    Queue(FIssuing->WriteCardCode(params, card, std::nullopt,
                                  [this, tag](const op::TVerdict& v, TAcWriteCardCodeChecked& a) {
                                    CardCodeDone(v, a, tag);
                                  }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

void TfMain::IncCardCode() {
  // The code is advanced in the notation chHex selects. A text that cannot be advanced leaves the
  // field as it was and shows a warning.
  try {
    ui->beCardCode->setText(
        QString::fromStdString(op::IncCardCodeText(S(ui->beCardCode), ui->chHex->isChecked())));
  } catch (const op::TInputError& e) {
    MsgWarning(e.what());
  }
}

void TfMain::OfferCardCode(std::uint64_t ACode) {
  // A hex field gets the code in upper-case digits without kHexPrefix; otherwise it gets decimal
  // digits. For example, 255 becomes "FF" or "255". It is saved at once, and the result of the
  // save is not checked.
  const bool hex = ui->chHex->isChecked();
  ui->beCardCode->setText(QString::number(static_cast<qulonglong>(ACode), hex ? 16 : 10).toUpper());
  SaveSettings(sgCardCode);
}

// ---- Card issue -------------------------------------------------------------------------------

int TfMain::VarIssueIndex() const {
  // Text typed into the combo box that matches no item gives -1, which makes VarIssueIndex() +
  // kMinLayout equal to kMinLayout - 1.
  return ui->cbVarIssue->findText(ui->cbVarIssue->currentText(), Qt::MatchExactly);
}

void TfMain::cbVarIssueChange() {
  // A new variant clears the numbers and the user data first. A variant with no layout (null) then
  // disables all three fields.
  ui->seCodeEmitent->setValue(0);
  ui->seCodeEmission->setValue(0);
  ui->medtUserData->setText(QString::fromStdString(op::kNoUserDataText));
  const TCardLayout* layout = FindCardLayout(VarIssueIndex() + kMinLayout);
  const bool numbers = layout && layout->UsesNumbers;
  ui->seCodeEmitent->setEnabled(numbers);
  ui->seCodeEmission->setEnabled(numbers);
  ui->medtUserData->setEnabled(layout && layout->UsesUserData);
}

void TfMain::seCodeEmissionChange() {
  // The emitent code is clamped to 0 or more.
  if (ui->seCodeEmitent->value() < 0)
    ui->seCodeEmitent->setValue(0);
}

op::TIssueInput TfMain::IssueInput() const {
  // The spin values are handed to op::IssueParams as decimal strings, alongside the typed fields.
  return {.Variant = std::to_string(VarIssueIndex() + kMinLayout),
          .Emitent = std::to_string(ui->seCodeEmitent->value()),
          .Emission = std::to_string(ui->seCodeEmission->value()),
          .FactoryKey = S(ui->medtPassword),
          .UserData = S(ui->medtUserData)};
}

void TfMain::btnIssueClick() {
  if (!FTh)
    return;
  try {
    const op::TIssueParams params = op::IssueParams(IssueInput());
    // The journal gate comes after parsing, so bad input fails with its warning before the journal
    // is consulted.
    if (const op::TGate gate = FIssuing->BeforeOperation(TJournalOperation::Issue); !gate.Go) {
      ShowRefusal(gate.Text);
      return;
    }
    // The card seen at the click is fixed here; the completion's tag names that card, not the one
    // present when the issue ends.
    const op::TCardSeen card = op::CardSeen(FLastCard);
    Queue(FIssuing->Issue(
        params, card, [this, tag = CardTag(card)](const op::TVerdict& v, TAcIssueCardChecked& a) {
          IssueDone(v, a, tag);
        }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

// ---- Block read -------------------------------------------------------------------------------

op::TReadBlockInput TfMain::ReadBlockInput() const {
  return {.BlockNo = std::to_string(ui->seReadBlock->value()), .Key = S(ui->medtReadBlockPassword)};
}

void TfMain::btnReadBlockClick() {
  if (!FTh)
    return;
  try {
    const op::TReadBlockParams params = op::ReadBlockParams(ReadBlockInput());
    // A block read is queued directly rather than through FIssuing, and it always uses key type A.
    Queue(std::make_unique<TAcReadBlock>(params.BlockNo, kKeyTypeA, params.Key,
                                         [this](TThAction& a) { ReadBlockDone(a); }));
  } catch (const std::exception& e) {
    MsgWarning(e.what());
  }
}

void TfMain::ReadBlockDone(TThAction& AAction) {
  // A failed read ends here with its error; the shown block text stays as it was.
  if (const std::string error = ActionErrorText(AAction); !error.empty()) {
    ShowError(error);
    return;
  }
  ShowInfo(op::kMsgOk);
  // The cast relies on this handler being attached only to the TAcReadBlock queued in
  // btnReadBlockClick.
  const auto& action = static_cast<TAcReadBlock&>(AAction);
  // Keys are shown in clear because the operator typed them for this read.
  ShowBlockText(action.BlockNo(), action.BlockData(), op::TKeyView::Shown);
}

// ---- settings.ini -----------------------------------------------------------------------------

void TfMain::LoadSettings() {
  // Log settings are applied first, so their warnings come before the journal's notes at start.
  ApplyLogSettings();
  // A key missing from the file leaves that field with the form's own text.
  const std::pair<const QString&, QLineEdit*> fields[] = {
      {kKeyBlockNo, ui->beBlockNo}, {kKeyOffset, ui->beOffset}, {kKeySize, ui->beSize}};
  for (const auto& [key, edit] : fields)
    if (const auto value = FSettings.Value(key))
      edit->setText(*value);
  int lbs = 0;
  // A non-integer LBS is ignored; any nonzero integer checks the box.
  if (const auto value = FSettings.Value(kKeyLbs); value && TryStrToInt(value->toStdString(), lbs))
    ui->chLBS->setChecked(lbs != 0);
  // With no stored code, the form's own field and chHex are used, so the state is unchanged. For
  // example, a stored "0x1A2B" checks chHex and shows "1A2B", while a stored "6699" unchecks it.
  QString code = FSettings.Value(kKeyCardCode)
                     .value_or(ui->chHex->isChecked() ? kHexPrefix + ui->beCardCode->text()
                                                      : ui->beCardCode->text());
  const bool hex = code.startsWith(kHexPrefix);
  if (hex)
    code.remove(0, kHexPrefix.size());
  ui->chHex->setChecked(hex);
  ui->beCardCode->setText(code);
}

// [Log]: whether the debug log hides keys, and how long debug logs are kept (LogKeepDays).
// Values that could not be read and keys in clear are said once in a box and kept in the
// informer's journal; the journal's own notes that follow at start stay in view.
void TfMain::ApplyLogSettings() {
  const op::TLogSettings log = op::ReadLogSettings(FSettings.Path().toStdString());
  FLogKeepDays = log.KeepDays;
  const std::vector<std::string> notes = op::ApplyLogKeySettings(log, false);
  if (notes.empty())
    return;
  std::string text;
  // Each note goes to the status bar as a warning and is also joined with CRLF into a single box.
  for (const std::string& note : notes) {
    FStatus->ShowWarning(QString::fromStdString(note), QString(), false);
    text += (text.empty() ? "" : "\r\n") + note;
  }
  MsgWarning(text);
}

bool TfMain::SaveSettings(TSettingsGroups AGroups) {
  // Zero means every group.
  if (AGroups == 0)
    AGroups = sgEmission | sgCardCode | sgClose;
  std::vector<std::pair<QString, QString>> values;
  if (AGroups & sgEmission) {
    values.emplace_back(kKeyBlockNo, ui->beBlockNo->text());
    values.emplace_back(kKeyOffset, ui->beOffset->text());
    values.emplace_back(kKeySize, ui->beSize->text());
    // LBS is written only when the reader reports byte-order support; otherwise this save writes
    // no LBS value.
    if (Capabilities(FDevInfo).ByteOrder)
      values.emplace_back(kKeyLbs,
                          ui->chLBS->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  }
  if (AGroups & sgCardCode)
    values.emplace_back(kKeyCardCode, ui->chHex->isChecked() ? kHexPrefix + ui->beCardCode->text()
                                                             : ui->beCardCode->text());
  // A file that cannot be written stops the handler silently; a link planted in its place
  // is refused, and that is said.
  QString refusal;
  // Nothing to write counts as success.
  if (values.empty() || FSettings.Write(values, &refusal))
    return true;
  // An empty refusal is a plain write failure. It returns false with no message, so callers such
  // as CardCodeDone stop before showing their verdict.
  if (!refusal.isEmpty())
    ShowError(refusal.toStdString());
  return false;
}

}  // namespace kiren
