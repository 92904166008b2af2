/*
 * Turns an operator's card command into a queued action whose result is journaled and judged. A
 * front end first gates with BeforeCardCodeWrite or BeforeOperation, then gets the action from
 * WriteCardCode, Issue, Clear or WriteEmission. All four go through HandOut, which keeps the
 * operation's facts in FPending under a fresh id, and in FPendingIds under the action's address,
 * until the action's completion takes them back. The completion adds the result and check, runs
 * the duplicate guard for a card swapped during the write, and passes the facts to Complete, which
 * appends the JournalRow and builds the verdict with MakeVerdict. Withdraw forgets an action that
 * was never queued, and AbandonPending journals every still-pending action as an unknown result.
 */
#include "operator/issuing.h"

#include <utility>

#include "base/host_name.h"
#include "base/user_name.h"
#include "operator/check_texts.h"
#include "operator/reader.h"
#include "operator/texts.h"

namespace kiren::op {

namespace {

// The first line of a verdict whose operation succeeded but whose check did not pass.
std::string CheckFailedHeading(const TOperationFacts& AFacts) {
  // OtherCard and ReadBackDiffers get a heading of their own that replaces the "done, but" form
  // entirely.
  if (AFacts.Check.Outcome == TCheckOutcome::OtherCard)
    return "В поле другая карта: проверка не пройдена";
  if (AFacts.Check.Outcome == TCheckOutcome::ReadBackDiffers)
    return "Считыватель подтвердил запись, но карта её не сохранила: проверка не пройдена";
  // For the remaining outcomes the heading names what was done and then the outcome's caption,
  // e.g. a clear gives "Карта очищена, но проверка не пройдена: " followed by the caption.
  std::string done;
  switch (AFacts.Operation) {
    case TJournalOperation::CardCodeWrite:
      done = "Код записан";
      break;
    case TJournalOperation::Issue:
      done = "Карта эмитирована";
      break;
    case TJournalOperation::Clear:
      done = "Карта очищена";
      break;
    case TJournalOperation::EmissionWrite:
      done = "Параметры записаны";
      break;
  }
  return done + ", но проверка не пройдена: " + CheckOutcomeCaption(AFacts.Check.Outcome);
}

// "2026-12-11 17:53:09" of an ISO time text ("2026-12-11T17:53:09.123+03:00").
std::string ShortTime(const std::string& AIso) {
  // Keeps the date and the time to the second; substr keeps a shorter text whole. Example:
  // "2026-12-11T17:53:09.123+03:00" is cut to "2026-12-11T17:53:09", and its 'T' then becomes a
  // space.
  std::string text = AIso.substr(0, 19);
  // Only a 'T' at index 10 is replaced, so a text without that separator comes back unchanged
  // apart from the cut.
  if (text.size() > 10 && text[10] == 'T')
    text[10] = ' ';
  return text;
}

// What the operator can do next after a red verdict.
std::string NextStep(const TOperationFacts& AFacts, const TVerdict& AVerdict) {
  // The order of the tests decides the advice: a done, unfailed operation whose only fault is the
  // journal gets the journal advice before any card advice.
  if (AVerdict.Journaling == TJournaling::Failed && AVerdict.Done && !AVerdict.CheckFailed)
    return "восстановите доступ к журналу выдачи и занесите в него эту операцию";
  // Check advice wins when the check failed, and also when the write reached another card even
  // though the operation itself did not succeed.
  if (AFacts.Check.Advice.Kind != TAdviceKind::None &&
      (AVerdict.CheckFailed || AFacts.Check.Outcome == TCheckOutcome::OtherCard))
    return CheckAdvice(AFacts.Check);
  // Names the card the facts hold, which BindingOutcome may already have replaced with the card
  // that got the write.
  if (AFacts.ErrCode == kResOtherCard)
    return "положите на считыватель карту UID " + AFacts.Card.Uid +
           " и повторите операцию, или повторите её для карты, которая сейчас в поле";
  // Any other failure of the action itself.
  if (!AVerdict.Done)
    return "проверьте, что карта лежит на считывателе, и повторите операцию; если ошибка "
           "повторится, возьмите другую карту";
  // Reached only by done operations whose check failed without advice: an unread card asks for the
  // card to be put back, and a found difference asks for a new check.
  switch (AFacts.Check.Outcome) {
    case TCheckOutcome::NotChecked:
    case TCheckOutcome::ReaderCannotRead:
      return AdviceText({.Kind = TAdviceKind::PutCardBack});
    default:
      return "проверьте карту снова; если различие останется, возьмите другую карту";
  }
}

// "Код 0000000064 (100) уже записывался на карту UID ... (time)": the duplicate guard's finding.
std::string CodeWrittenBefore(const std::string& ACodeHex, const TCodeOnOtherCard& AOther) {
  return "Код " + CodeForOperator(ACodeHex) + " уже записывался на карту UID " + AOther.CardUid +
         " (" + ShortTime(AOther.TimeLocal) + ")";
}

// A missing question function counts as "no", so a front end without one refuses instead of going
// on.
bool Ask(const std::function<bool(const std::string&)>& AQuestion, const std::string& AText) {
  return AQuestion && AQuestion(AText);
}

}  // namespace

TStationInfo LocalStation() {
  // The station name is empty when the host name is unavailable.
  return {HostName().value_or(""), LoginName()};
}

TCardSeen CardSeen(const TCardInfo& ACard) {
  // With no card in the field the result is empty, which lets BindingOutcome later take the card
  // from the action's binding.
  if (!ACard.status.CardPresent())
    return {};
  return {ACard.UIDStr(), ACard.CardType()};
}

// Copies the facts as they stand; Complete fills in the time, station and reader before it calls
// this.
TJournalRecord JournalRow(const TOperationFacts& AFacts) {
  TJournalRecord row;
  row.Time = AFacts.Time;
  row.Station = AFacts.Station.Station;
  row.Login = AFacts.Station.Login;
  row.ReaderPort = AFacts.Reader.Port;
  row.Firmware = AFacts.Reader.Firmware;
  row.CardUid = AFacts.Card.Uid;
  row.CardType = AFacts.Card.Type;
  row.Operation = AFacts.Operation;
  row.Block = AFacts.Block;
  row.Offset = AFacts.Offset;
  row.Size = AFacts.Size;
  // An issue's Code holds user data and goes to UserData; every other operation stores it as
  // CodeHex.
  if (AFacts.Operation == TJournalOperation::Issue)
    row.UserData = BytesToHex(AFacts.Code);
  else
    row.CodeHex = BytesToHex(AFacts.Code);
  row.Series = AFacts.Series;
  row.Request = AFacts.Request;
  if (AFacts.Layout)
    row.Layout = CardLayoutCaption(*AFacts.Layout);
  row.Emitent = AFacts.Emitent;
  row.Emission = AFacts.Emission;
  row.ResultCode = AFacts.ErrCode;
  // The result text is kMsgOk on success, otherwise the action's own text, or kMsgNotDone when
  // that text is empty.
  row.ResultText = AFacts.ErrCode == kResOk ? kMsgOk
                   : AFacts.ErrText.empty() ? kMsgNotDone
                                            : AFacts.ErrText;
  row.Verify = AFacts.Check.Outcome;
  return row;
}

TVerdict MakeVerdict(const TOperationFacts& AFacts, TJournaling AJournaling,
                     std::int64_t AJournalId, const std::string& AJournalError) {
  TVerdict verdict;
  verdict.Done = AFacts.ErrCode == kResOk;
  verdict.Check = AFacts.Check;
  // The check message comes first, then each note on its own line; when the message is empty the
  // first note has no leading newline.
  verdict.CheckText = CheckMessage(AFacts.Check);
  for (const std::string& note : AFacts.CheckNotes)
    verdict.CheckText += (verdict.CheckText.empty() ? "" : "\n") + note;
  // Emission writes have no card check, so they can never be CheckFailed.
  const bool checked = AFacts.Operation != TJournalOperation::EmissionWrite;
  // Only done operations can be CheckFailed; a failed one is already red through Done.
  verdict.CheckFailed = verdict.Done && checked && !AFacts.Check.Verified();
  // A write that reached another card still put the code on a card.
  verdict.CounterMoves = (verdict.Done || AFacts.Check.Outcome == TCheckOutcome::OtherCard) &&
                         AFacts.Operation == TJournalOperation::CardCodeWrite;
  verdict.Card = AFacts.Card;
  verdict.Journaling = AJournaling;
  // JournalId and JournalError are set only in their own state and otherwise keep 0 and empty.
  if (AJournaling == TJournaling::Journaled)
    verdict.JournalId = AJournalId;
  if (AJournaling == TJournaling::Failed)
    verdict.JournalError = AJournalError;

  if (!verdict.Done) {
    verdict.Text = AFacts.ErrText.empty() ? kMsgNotDone : AFacts.ErrText;
    // A failed operation that touched another card also shows the check text, which says what the
    // card in the field was.
    if (AFacts.Check.Outcome == TCheckOutcome::OtherCard)
      verdict.Text += "\n" + verdict.CheckText;
  } else if (verdict.CheckFailed)
    verdict.Text =
        CheckFailedHeading(AFacts) + (verdict.CheckText.empty() ? "" : "\n" + verdict.CheckText);
  else
    verdict.Text = kMsgOk;

  // The journal line is added in every case, green ones included: Off adds kMsgJournalOff even
  // when the verdict is Ok.
  if (AJournaling == TJournaling::Failed)
    verdict.Text += "\n" + kMsgNotJournaled + (AJournalError.empty() ? "" : ": " + AJournalError);
  else if (AJournaling == TJournaling::Off)
    verdict.Text += "\n" + kMsgJournalOff;
  // Off does not spoil Ok: working without a journal by the operator's choice can still be green.
  verdict.Ok = verdict.Done && !verdict.CheckFailed && AJournaling != TJournaling::Failed;
  // A clear with nothing to clear is an answer, not a fault: nothing to advise.
  if (!verdict.Ok && AFacts.ErrCode != kResNothingToDo)
    verdict.Text += "\n" + kMsgNextStep + NextStep(AFacts, verdict);
  return verdict;
}

// The question and the refusal open with the same finding and differ only in their ending.
std::string DuplicateQuestionText(const std::string& ACodeHex, const TCodeOnOtherCard& AOther) {
  return CodeWrittenBefore(ACodeHex, AOther) + ".\nЗаписать этот код и на эту карту?";
}

std::string DuplicateRefusalText(const std::string& ACodeHex, const TCodeOnOtherCard& AOther) {
  return CodeWrittenBefore(ACodeHex, AOther) + "; запись не выполнена";
}

std::string NoJournalQuestionText(const std::string& AJournalError) {
  return AJournalError + "\nПродолжить без записи операций в журнал выдачи?";
}

// ---- Service ------------------------------------------------------------------------------------

TIssuingService::TIssuingService(TJournalOpening AJournal, TStationInfo AStation,
                                 TIssuingQuestions AQuestions)
    : FJournal(std::move(AJournal)),
      FStation(std::move(AStation)),
      FQuestions(std::move(AQuestions)) {}

TIssuingService::~TIssuingService() = default;

void TIssuingService::SetJournal(TJournalOpening AJournal) {
  FJournal = std::move(AJournal);
  // Forgetting the consent means a replacement journal that failed to open asks the question
  // again.
  FWithoutJournal = false;
}

void TIssuingService::SetReader(const TReaderInfo& AReader) {
  FReader = AReader;
}

// A "yes" is remembered in FWithoutJournal until SetJournal; a "no" leaves it false, so the next
// operation asks again.
bool TIssuingService::JournalUsable() {
  if (FJournal.Journal || FWithoutJournal)
    return true;
  FWithoutJournal = Ask(FQuestions.GoOnWithoutJournal, NoJournalQuestionText(FJournal.Error));
  return FWithoutJournal;
}

// The operation kind is not used: every operation gets the same journal gate.
TGate TIssuingService::BeforeOperation(TJournalOperation) {
  if (JournalUsable())
    return {true, TRefusal::None, {}};
  return {false, TRefusal::NoJournal, FJournal.Error};
}

TGate TIssuingService::BeforeCardCodeWrite(const TCardCodeParams& AParams, const TCardSeen& ACard) {
  TGate gate = BeforeOperation(TJournalOperation::CardCodeWrite);
  // A refusal goes back as it is; without a journal (the operator agreed) the duplicate guard
  // cannot run and the gate passes.
  if (!gate.Go || !FJournal.Journal)
    return gate;
  const std::string codeHex = BytesToHex(AParams.Code);
  // The lookup leaves out this card's UID, so writing the same code to the same card again is not
  // a duplicate.
  const auto found = FJournal.Journal->FindCodeOnOtherCard(codeHex, ACard.Uid);
  if (!found.ok()) {
    // The guard cannot run: the same question as for a missing journal.
    const std::string text =
        "Проверка повтора кода по журналу не удалась: " + found.error().Message;
    // A "yes" here passes only this gate and does not set FWithoutJournal.
    if (Ask(FQuestions.GoOnWithoutJournal, NoJournalQuestionText(text)))
      return gate;
    return {false, TRefusal::NoJournal, text};
  }
  // No other card holds the code.
  if (!found.value())
    return gate;
  const TCodeOnOtherCard& other = *found.value();
  // Without a WriteDuplicate function the write is refused.
  if (FQuestions.WriteDuplicate &&
      FQuestions.WriteDuplicate(other, DuplicateQuestionText(codeHex, other)))
    return gate;
  return {false, TRefusal::Duplicate, DuplicateRefusalText(codeHex, other)};
}

// Returns nullopt when the facts were already taken, withdrawn or abandoned, so a late completion
// does nothing.
std::optional<TOperationFacts> TIssuingService::TakePending(std::uint64_t AId) {
  const auto it = FPending.find(AId);
  if (it == FPending.end())
    return std::nullopt;
  TOperationFacts facts = std::move(it->second);
  FPending.erase(it);
  // FPendingIds is keyed by address, so the entry is found by its id value.
  std::erase_if(FPendingIds, [AId](const auto& AEntry) { return AEntry.second == AId; });
  return facts;
}

// Forgets an action that was never queued; a single write's pre-recorded attempt (Request set) is
// withdrawn in the journal, so it does not stay open there.
void TIssuingService::Withdraw(const TThAction& AAction) {
  const auto it = FPendingIds.find(&AAction);
  if (it == FPendingIds.end())
    return;
  if (const auto facts = FPending.find(it->second);
      facts != FPending.end() && !facts->second.Request.empty() && FJournal.Journal)
    FJournal.Journal->WithdrawAttempt(facts->second.Request);
  // Erased by id before the iterator, whose value this line still reads.
  FPending.erase(it->second);
  FPendingIds.erase(it);
}

TVerdict TIssuingService::Complete(TOperationFacts AFacts) {
  // Only missing context is filled: a zero time point becomes now, and station or reader is
  // replaced only when both of its fields are empty.
  if (AFacts.Time == std::chrono::system_clock::time_point{})
    AFacts.Time = std::chrono::system_clock::now();
  if (AFacts.Station.Station.empty() && AFacts.Station.Login.empty())
    AFacts.Station = FStation;
  if (AFacts.Reader.Port.empty() && AFacts.Reader.Firmware.empty())
    AFacts.Reader = FReader;
  // Without a journal the verdict is Off when the operator agreed, and otherwise Failed with the
  // opening error, which makes it red.
  if (!FJournal.Journal) {
    if (FWithoutJournal)
      return MakeVerdict(AFacts, TJournaling::Off);
    return MakeVerdict(AFacts, TJournaling::Failed, 0, FJournal.Error);
  }
  // The row is appended before the verdict is built, so a verdict says Journaled only for a row
  // the journal accepted.
  const auto appended = FJournal.Journal->Append(JournalRow(AFacts));
  if (!appended.ok())
    return MakeVerdict(AFacts, TJournaling::Failed, 0, appended.error().Message);
  return MakeVerdict(AFacts, TJournaling::Journaled, appended.value());
}

namespace {

// What the card binding adds to the facts: the row names the card that got the write, and an
// operation cut short by the card in the field says so in its result text.
void BindingOutcome(const TCardBinding& ABinding, TOperationFacts& AFacts) {
  // The write went to another UID: the card it was started for moves to StartedFor, and the row
  // names the written card, which later triggers GuardWrittenCard.
  if (!ABinding.WrittenUid.empty() && ABinding.WrittenUid != AFacts.Card.Uid) {
    AFacts.StartedFor = AFacts.Card;
    AFacts.Card = {ABinding.WrittenUid, ABinding.WrittenType};
  }
  // No card was seen at the start, so the bound card is taken.
  if (AFacts.Card.Uid.empty() && !ABinding.Uid.empty())
    AFacts.Card = {ABinding.Uid, ABinding.Type};
  // Here the result text is replaced by the first finding, or emptied when there is none, which
  // MakeVerdict then shows as kMsgNotDone.
  if (AFacts.ErrCode == kResOtherCard || ABinding.LeftBetweenWrites)
    AFacts.ErrText = ABinding.Findings.empty() ? "" : FindingText(ABinding.Findings.front());
}

// What a checked action adds to its facts: its result and its check.
template <class TAction>
void CheckedOutcome(const TAction& AAction, TOperationFacts& AFacts) {
  // Shared by card-code writes and issues.
  AFacts.ErrCode = AAction.ErrCode();
  AFacts.ErrText = ActionErrorText(AAction);
  AFacts.Check = AAction.Check();
  BindingOutcome(AAction.Binding(), AFacts);
}

// A clear that did not succeed is worded as the clear command's own outcome.
void ClearOutcomeOf(const TAcClearCardChecked& AAction, TOperationFacts& AFacts) {
  AFacts.ErrCode = AAction.ErrCode();
  // Only a failed clear replaces ErrText; a successful one leaves it as the facts had it.
  if (AAction.ErrCode() != kResOk)
    AFacts.ErrText = ClearOutcome(AAction.ErrCode()).Text;
  AFacts.Check = AAction.Check();
  BindingOutcome(AAction.Binding(), AFacts);
}

// Emission parameters go to the reader; there is no card to check.
void EmissionOutcome(const TAcPercoSttRead& AAction, TOperationFacts& AFacts) {
  AFacts.ErrCode = AAction.ErrCode();
  AFacts.ErrText = ActionErrorText(AAction);
  // No BindTo is done in WriteEmission, so no binding is applied.
  AFacts.Check = {};
}

// A single card-code write is on record before it goes out, so that the next start journals
// it when this program is killed in the middle (a batch's code is on record as its series'
// allocation already).
void RecordAttempt(IJournal* AJournal, TOperationFacts& AFacts) {
  // Runs only for a single card-code write with a journal; a write with a Series is skipped.
  if (AJournal == nullptr || AFacts.Operation != TJournalOperation::CardCodeWrite ||
      !AFacts.Series.empty())
    return;
  // The pre-recorded row is a copy marked unknown with the current time, so it already reads as
  // interrupted, while the real facts keep their own result.
  TOperationFacts unknown = AFacts;
  unknown.Time = std::chrono::system_clock::now();
  MarkResultUnknown(unknown, kMsgStoppedDuringWrite);
  // When recording fails, Request stays empty: the write still goes ahead, and Withdraw then has
  // nothing to withdraw.
  if (const auto request = AJournal->RecordAttempt(JournalRow(unknown)); request.ok())
    AFacts.Request = request.value();
}

}  // namespace

template <class TAction, class TMake>
std::unique_ptr<TThAction> TIssuingService::HandOut(TOperationFacts AFacts, TMake AMake,
                                                    TOnVerdict<TAction> AOnVerdict,
                                                    void (*AOutcome)(const TAction&,
                                                                     TOperationFacts&)) {
  // The completion captures this and the id, not the facts, and reaches them only through
  // TakePending.
  const std::uint64_t id = FNextId++;
  auto action = AMake([this, id, AOnVerdict = std::move(AOnVerdict), AOutcome](TThAction& A) {
    // Relies on AMake having built a TAction.
    auto& done = static_cast<TAction&>(A);
    std::optional<TOperationFacts> facts = TakePending(id);
    if (!facts)
      return;
    AOutcome(done, *facts);
    // The duplicate guard runs for the card that actually got a card-code write.
    if (!facts->StartedFor.Uid.empty() && facts->Operation == TJournalOperation::CardCodeWrite)
      GuardWrittenCard(*facts);
    const TVerdict verdict = Complete(std::move(*facts));
    if (AOnVerdict)
      AOnVerdict(verdict, done);
  });
  // Station and reader are stamped at hand-out, so a later SetReader does not change this row, and
  // Complete keeps them.
  AFacts.Station = FStation;
  AFacts.Reader = FReader;
  // The attempt is recorded before the facts are stored and before the caller can queue the
  // action.
  RecordAttempt(FJournal.Journal.get(), AFacts);
  FPending.emplace(id, std::move(AFacts));
  // The address map lets Withdraw find the id from the action alone.
  FPendingIds[action.get()] = id;
  return action;
}

void MarkResultUnknown(TOperationFacts& AFacts, const std::string& AReason) {
  // kResNotExecuted makes Done false; the check becomes NotChecked with a NotRun finding, and old
  // notes are cleared.
  AFacts.ErrCode = kResNotExecuted;
  AFacts.ErrText = AReason + ": результат операции неизвестен";
  AFacts.Check = {TCheckOutcome::NotChecked, {{.Kind = TFindingKind::NotRun}}, {}};
  AFacts.CheckNotes.clear();
}

// Unlike BeforeCardCodeWrite, this never stops anything, because the write is already done; each
// of the three cases adds one line to CheckNotes.
void TIssuingService::GuardWrittenCard(TOperationFacts& AFacts) {
  if (!FJournal.Journal)
    return;
  const std::string codeHex = BytesToHex(AFacts.Code);
  const auto found = FJournal.Journal->FindCodeOnOtherCard(codeHex, AFacts.Card.Uid);
  std::string line;
  if (!found.ok())
    line = "Проверка повтора кода для карты UID " + AFacts.Card.Uid +
           " не удалась: " + found.error().Message;
  else if (found.value())
    line = CodeWrittenBefore(codeHex, *found.value()) + ": теперь он и на карте UID " +
           AFacts.Card.Uid;
  else
    line = "Проверка повтора кода для карты UID " + AFacts.Card.Uid +
           ": на других картах этого кода нет";
  AFacts.CheckNotes.push_back(line);
}

// Series is carried along for RecordAttempt's skip and for the row.
TOperationFacts CardCodeWriteFacts(const TCardCodeParams& AParams, const TCardSeen& ACard) {
  return {.Operation = TJournalOperation::CardCodeWrite,
          .Card = ACard,
          .Block = AParams.BlockNo,
          .Offset = AParams.Offset,
          .Size = AParams.Size,
          .Code = AParams.Code,
          .Series = AParams.Series};
}

std::unique_ptr<TThAction> TIssuingService::WriteCardCode(
    const TCardCodeParams& AParams, const TCardSeen& ACard, std::optional<TPercoPars> AKnownPars,
    TOnVerdict<TAcWriteCardCodeChecked> AOnVerdict) {
  return HandOut(
      CardCodeWriteFacts(AParams, ACard),
      [&](TOnActionDone ADone) {
        auto action = std::make_unique<TAcWriteCardCodeChecked>(
            AParams.BlockNo, AParams.Offset, AParams.Code, AParams.Keys, std::move(ADone),
            std::move(AKnownPars));
        // Binding to the card seen lets the action report that a different card got the write.
        action->BindTo(ACard.Uid, ACard.Type);
        return action;
      },
      std::move(AOnVerdict), CheckedOutcome<TAcWriteCardCodeChecked>);
}

std::unique_ptr<TThAction> TIssuingService::Issue(const TIssueParams& AParams,
                                                  const TCardSeen& ACard,
                                                  TOnVerdict<TAcIssueCardChecked> AOnVerdict) {
  TOperationFacts facts{.Operation = TJournalOperation::Issue,
                        .Card = ACard,
                        .Layout = AParams.Layout,
                        .Emitent = AParams.Emitent,
                        .Emission = AParams.Emission};
  // The code is set only when the layout uses user data; an unknown layout leaves Code empty.
  if (const TCardLayout* layout = FindCardLayout(AParams.Layout); layout && layout->UsesUserData)
    facts.Code = AParams.UserData;
  return HandOut(
      std::move(facts),
      [&](TOnActionDone ADone) {
        auto action = std::make_unique<TAcIssueCardChecked>(AParams, std::move(ADone));
        action->BindTo(ACard.Uid, ACard.Type);
        return action;
      },
      std::move(AOnVerdict), CheckedOutcome<TAcIssueCardChecked>);
}

std::unique_ptr<TThAction> TIssuingService::Clear(const TCardSeen& ACard,
                                                  TOnVerdict<TAcClearCardChecked> AOnVerdict) {
  return HandOut(
      TOperationFacts{.Operation = TJournalOperation::Clear, .Card = ACard},
      [&](TOnActionDone ADone) {
        auto action = std::make_unique<TAcClearCardChecked>(std::move(ADone));
        action->BindTo(ACard.Uid, ACard.Type);
        return action;
      },
      std::move(AOnVerdict), ClearOutcomeOf);
}

std::unique_ptr<TThAction> TIssuingService::WriteEmission(const TPercoPars& APars,
                                                          const TCardSeen& ACard,
                                                          TOnVerdict<TAcPercoSttRead> AOnVerdict) {
  return HandOut(
      TOperationFacts{.Operation = TJournalOperation::EmissionWrite,
                      .Card = ACard,
                      .Block = APars.blockNo,
                      .Offset = APars.offset,
                      .Size = APars.size},
      [&](TOnActionDone ADone) {
        // Not bound to a card, since the parameters go to the reader.
        return std::make_unique<TAcPercoSttRead>(APars, std::move(ADone));
      },
      std::move(AOnVerdict), EmissionOutcome);
}

std::vector<TVerdict> TIssuingService::AbandonPending(const std::string& AReason) {
  std::vector<TVerdict> verdicts;
  std::map<std::uint64_t, TOperationFacts> pending;
  // Emptying FPending first means a completion arriving later finds nothing and is not journaled
  // twice.
  pending.swap(FPending);
  FPendingIds.clear();
  // Facts are completed in id order, which is hand-out order, each marked unknown with AReason.
  for (auto& [id, facts] : pending) {
    MarkResultUnknown(facts, AReason);
    verdicts.push_back(Complete(std::move(facts)));
  }
  return verdicts;
}

}  // namespace kiren::op
