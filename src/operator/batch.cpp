/*
 * Runs a batch of card-code writes, one card at a time, driven by polls. OnCard releases a failed
 * verdict held from the poll before and drops a gone card from the seen set. It then retries rows
 * and spoiled marks the register refused earlier, and only then passes a new UID to HandleNewCard.
 * HandleNewCard skips cards the journal knows, allocates a code and queues the write, and
 * OnVerdict takes its completion. Every card event goes through Emit, which keeps TBatchProgress
 * and calls FOnEvent.
 */
#include "operator/batch.h"

#include <utility>

#include "base/text_utils.h"
#include "operator/check_texts.h"
#include "operator/input.h"

namespace kiren::op {

namespace {

using TClock = std::chrono::steady_clock;

std::string FirstLine(const std::string& AText) {
  return AText.substr(0, AText.find('\n'));
}

std::string RegisterAwayText(const std::string& AMessage) {
  return "Журнал выдачи недоступен, карты не записываются: " + AMessage;
}

// Why a failed card was not made when it was gone by the poll after its verdict.
std::string CardLeftReason(const TBatchCardEvent& AEvent) {
  // Done means the write finished, so a card gone after it left before the check ended. Without a
  // verdict, or before Done, it left during the write.
  const bool written = AEvent.Verdict && AEvent.Verdict->Done;
  return std::string("Карта убрана из поля ") + (written ? "до конца проверки" : "во время записи");
}

}  // namespace

std::uint64_t CodeNumber(const Bytes& ACode) {
  // Big-endian: bytes {0x01, 0x02} give 0x0102 = 258, and an empty code gives 0. With more than
  // eight bytes the highest ones are shifted out.
  std::uint64_t value = 0;
  for (const std::uint8_t byte : ACode)
    value = (value << 8) | byte;
  return value;
}

std::string BatchProgressText(const TBatchProgress& AProgress) {
  // Written 12, Count 50, Skipped 1 gives "Записано 12 из 50, пропущено 1". With Count 0 the "из"
  // part is left out.
  std::string text = "Записано " + std::to_string(AProgress.Written);
  if (AProgress.Count > 0)
    text += " из " + std::to_string(AProgress.Count);
  if (AProgress.Skipped > 0)
    text += ", пропущено " + std::to_string(AProgress.Skipped);
  if (AProgress.Failed > 0)
    text += ", не записано " + std::to_string(AProgress.Failed);
  return text;
}

std::string BatchFailureText(const TBatchFailure& AFailure) {
  std::string text = "UID " + AFailure.Uid;
  if (!AFailure.CodeHex.empty())
    text += ", код " + CodeForOperator(AFailure.CodeHex);
  if (AFailure.Spoiled)
    text += ", испорчен";
  return text + ": " + AFailure.Text;
}

TRunOutcome BatchEventOutcome(const TBatchCardEvent& AEvent) {
  switch (AEvent.Result) {
    case TBatchCardResult::Written:
    case TBatchCardResult::Skipped:
      return TRunOutcome::Ok;
    case TBatchCardResult::RegisterAway:
      return TRunOutcome::NotJournaled;
    case TBatchCardResult::Failed:
      break;
  }
  // A failed card ranks at least Failed, and worse when its verdict's own outcome ranks worse.
  return AEvent.Verdict ? Worse(TRunOutcome::Failed, VerdictOutcome(*AEvent.Verdict))
                        : TRunOutcome::Failed;
}

TBatchRun::TBatchRun(TIssuingService& AService, TQueue AQueue, TOnEvent AOnEvent)
    : FService(AService),
      FQueue(std::move(AQueue)),
      FOnEvent(std::move(AOnEvent)),
      FAlive(std::make_shared<bool>(true)) {}

TBatchRun::~TBatchRun() = default;

bool TBatchRun::Start(const TBatchOptions& AOptions, std::string& AError) {
  IJournal* journal = FService.Journal();
  if (journal == nullptr) {
    AError = "Серия не запущена: нет журнала выдачи, коды серии не могут быть выделены" +
             (FService.JournalError().empty() ? "" : "\n" + FService.JournalError());
    return false;
  }
  // The series is opened before any state is touched, so a refusal leaves the previous options and
  // progress as they were.
  const auto series = journal->OpenSeries(AOptions.Series, AOptions.FirstCode);
  if (!series.ok()) {
    AError = "Серия не запущена: " + series.error().Message;
    return false;
  }
  FOptions = AOptions;
  FProgress = {};
  FProgress.Armed = true;
  // A negative Count is taken as 0: the run goes on until stopped.
  FProgress.Count = AOptions.Count > 0 ? AOptions.Count : 0;
  FSeen.clear();
  FRetryWhenGone.clear();
  FHeld.reset();
  // FUnjournaled and FUnmarked are not cleared here, so rows and marks owed from an earlier run
  // are still retried before this run's first card.
  FAllocated = series.value().NextCode;
  return true;
}

void TBatchRun::Stop() {
  FProgress.Armed = false;
  // Each write on its way holds its own keys; the run's are not needed any more.
  FOptions.Params.Keys.Wipe();
}

bool TBatchRun::Done() const {
  // A run without a count is never done. Busy keeps a write in flight or a held failed verdict
  // from ending it.
  return !Busy() && FProgress.Count > 0 && FProgress.Written >= FProgress.Count;
}

// Updates the last UID and code, the counters, the failure list and the worst outcome. It disarms
// on reaching the count, and only then calls FOnEvent, so the callback sees progress already
// updated.
void TBatchRun::Emit(TBatchCardEvent AEvent) {
  if (!AEvent.Uid.empty())
    FProgress.LastUid = AEvent.Uid;
  if (!AEvent.CodeHex.empty())
    FProgress.LastCodeHex = AEvent.CodeHex;
  switch (AEvent.Result) {
    case TBatchCardResult::Written:
      ++FProgress.Written;
      break;
    case TBatchCardResult::Skipped:
      ++FProgress.Skipped;
      break;
    case TBatchCardResult::Failed:
      ++FProgress.Failed;
      FProgress.Failures.push_back(
          {AEvent.Uid, AEvent.CodeHex,
           AEvent.CardLeft ? CardLeftReason(AEvent) : FirstLine(AEvent.Text), AEvent.Spoiled});
      break;
    case TBatchCardResult::RegisterAway:
      break;
  }
  FProgress.Outcome = Worse(FProgress.Outcome, BatchEventOutcome(AEvent));
  if (FProgress.Count > 0 && FProgress.Written >= FProgress.Count)
    Stop();
  if (FOnEvent)
    FOnEvent(AEvent);
}

void TBatchRun::Spoil(std::uint64_t ACode, const std::string& AReason, TBatchCardEvent& AEvent) {
  // A code whose mark did not reach the register is still never handed out again (the series
  // has moved past it); the mark is tried again with the rows below.
  IJournal* journal = FService.Journal();
  AEvent.Spoiled = true;
  if (journal == nullptr || !journal->MarkSpoiled(FOptions.Series, ACode, AReason).ok())
    FUnmarked.emplace_back(ACode, AReason);
}

bool TBatchRun::RetryUnjournaled() {
  // Owed rows go first, then spoiled marks, each in the order queued. An entry is removed only
  // after it succeeds, and the first refusal sets Problem and leaves the rest for the next poll.
  while (!FUnjournaled.empty()) {
    const TVerdict verdict = FService.Complete(FUnjournaled.front());
    if (verdict.Journaling != TJournaling::Journaled) {
      FProgress.Problem = RegisterAwayText(verdict.JournalError);
      return false;
    }
    FUnjournaled.erase(FUnjournaled.begin());
  }
  while (!FUnmarked.empty()) {
    const auto& [code, reason] = FUnmarked.front();
    const auto marked = FService.Journal()->MarkSpoiled(FOptions.Series, code, reason);
    if (!marked.ok()) {
      FProgress.Problem = RegisterAwayText(marked.error().Message);
      return false;
    }
    FUnmarked.erase(FUnmarked.begin());
  }
  return true;
}

// Returns nullopt with AProblem set when the query fails. Otherwise it gives the code of the first
// successful card-code write row for this UID, or an empty string when there is none.
std::optional<std::string> TBatchRun::CodeOnCard(const std::string& AUid, std::string& AProblem) {
  TJournalFilter filter;
  filter.CardUid = AUid;
  const auto rows = FService.Journal()->Query(filter);
  if (!rows.ok()) {
    AProblem = rows.error().Message;
    return std::nullopt;
  }
  for (const TJournalRecord& row : rows.value())
    if (row.Operation == TJournalOperation::CardCodeWrite && row.ResultCode == kResOk &&
        !row.CodeHex.empty())
      return row.CodeHex;
  return std::string();
}

void TBatchRun::ReportRegisterAway(const std::string& AUid, const std::string& AMessage) {
  // Reported once per outage, not at every poll.
  const std::string text = RegisterAwayText(AMessage);
  // The same message again returns early. A new message, or one after Problem was cleared by a
  // handled card, is reported again.
  if (FProgress.Problem == text)
    return;
  FProgress.Problem = text;
  Emit({TBatchCardResult::RegisterAway, AUid, {}, text});
}

void TBatchRun::ReleaseHeld(bool ACardLeft) {
  // Called with ACardLeft true when the next poll shows another UID or no card. The reason and the
  // code then go in front of the verdict's own text.
  TBatchCardEvent event = std::move(*FHeld);
  FHeld.reset();
  if (ACardLeft) {
    event.CardLeft = true;
    event.Text = CardLeftReason(event) + ", код " + CodeForOperator(event.CodeHex) +
                 (event.Spoiled ? " испорчен" : "") + "\n" + event.Text;
  }
  Emit(std::move(event));
}

void TBatchRun::Flush() {
  if (FHeld)
    ReleaseHeld(false);
}

void TBatchRun::OnCard(const TCardInfo& ACard) {
  const bool present = ACard.status.CardPresent();
  const std::string uid = present ? ACard.UIDStr() : std::string();
  if (FHeld)
    ReleaseHeld(uid != FHeld->Uid);
  // Once the card whose write failed is gone from the field, its UID leaves FSeen, so placing it
  // again gives it a new code.
  if (!FRetryWhenGone.empty() && uid != FRetryWhenGone) {
    FSeen.erase(FRetryWhenGone);
    FRetryWhenGone.clear();
  }
  if (!FProgress.Armed || Busy())
    return;
  // No new card is handled while owed rows or marks remain.
  if (!RetryUnjournaled())
    return;
  // A card already handled in this run is ignored while it stays in the field.
  if (!present || FSeen.count(uid) != 0)
    return;
  HandleNewCard(ACard);
}

void TBatchRun::HandleNewCard(const TCardInfo& ACard) {
  const TCardSeen card = CardSeen(ACard);
  // Placement time resets only for a different UID. A card that waits through register outages,
  // and so never enters FSeen, keeps its first time for Elapsed.
  if (FPlacedUid != card.Uid) {
    FPlacedUid = card.Uid;
    FPlaced = TClock::now();
  }

  std::string problem;
  const auto known = CodeOnCard(card.Uid, problem);
  if (!known) {
    ReportRegisterAway(card.Uid, problem);
    return;
  }
  if (!known->empty()) {
    FSeen.insert(card.Uid);
    FProgress.Problem.clear();
    Emit({TBatchCardResult::Skipped, card.Uid, *known,
          "Карта уже записана: код " + CodeForOperator(*known) + ", пропущена"});
    return;
  }

  const auto allocated = FService.Journal()->AllocateCode(FOptions.Series, {.CardUid = card.Uid});
  if (!allocated.ok()) {
    // The UID is not added to FSeen, so the same card is tried again at the next poll.
    ReportRegisterAway(card.Uid, allocated.error().Message);
    return;
  }
  FProgress.Problem.clear();
  FSeen.insert(card.Uid);
  const std::uint64_t code = allocated.value();
  FAllocated = code + 1;

  TCardCodeParams params = FOptions.Params;
  params.Series = FOptions.Series;
  TBatchCardEvent event{TBatchCardResult::Failed, card.Uid, {}, {}};
  try {
    // A code number that does not fit the configured size throws TInputError here.
    params.Code = NextCodeBytes(params, TCardCodeText{std::to_string(code), false});
  } catch (const TInputError& e) {
    event.Text = e.what();
    Spoil(code, event.Text, event);
    // The UID leaves FSeen, but Stop disarms the run, so it is not tried again.
    FSeen.erase(card.Uid);
    Stop();  // every further code is larger: none fits
    Emit(std::move(event));
    return;
  }
  event.CodeHex = BytesToHex(params.Code);

  const TGate gate = FService.BeforeCardCodeWrite(params, card);
  if (!gate.Go) {
    // The code is on another card already (written outside the series): it is spoiled, and
    // the card gets the next code when it is placed again.
    event.Text = gate.Text;
    Spoil(code, FirstLine(gate.Text), event);
    FRetryWhenGone = card.Uid;
    Emit(std::move(event));
    return;
  }

  // Busy is set before queueing. It is cleared either by the queue failure below or by OnVerdict.
  FProgress.Busy = true;
  FProgress.LastUid = card.Uid;
  FProgress.LastCodeHex = event.CodeHex;
  // The completion checks this weak copy, so a verdict arriving after the run is destroyed does
  // nothing.
  std::weak_ptr<bool> alive = FAlive;
  TOperationFacts facts = CardCodeWriteFacts(params, card);
  auto action = FService.WriteCardCode(
      params, card, std::nullopt,
      [this, alive, facts, code](const TVerdict& AVerdict, TAcWriteCardCodeChecked& A) mutable {
        if (alive.expired())
          return;
        const std::string uid = facts.Card.Uid;
        // A refused row is kept with the card that got the write, so RetryUnjournaled appends it
        // before any further card.
        if (AVerdict.Journaling == TJournaling::Failed) {
          facts.Time = std::chrono::system_clock::now();
          facts.ErrCode = A.ErrCode();
          facts.ErrText = ActionErrorText(A);
          facts.Check = A.Check();
          facts.Card = AVerdict.Card;  // the card that got the write
          FUnjournaled.push_back(std::move(facts));
        }
        OnVerdict(uid, code, AVerdict, A);
      });
  if (!FQueue(action)) {
    if (action)
      FService.Withdraw(*action);
    FProgress.Busy = false;
    event.Text = "Действие не поставлено в очередь считывателя";
    Spoil(code, event.Text, event);
    FRetryWhenGone = card.Uid;
    Emit(std::move(event));
  }
}

void TBatchRun::OnVerdict(const std::string& AUid, std::uint64_t ACode, const TVerdict& AVerdict,
                          TAcWriteCardCodeChecked& AAction) {
  FProgress.Busy = false;
  TBatchCardEvent event;
  event.Uid = AUid;
  // LastCodeHex was set to this write's code when it was queued, and no other write can start
  // while Busy.
  event.CodeHex = FProgress.LastCodeHex;
  event.Text = AVerdict.Text;
  event.Verdict = AVerdict;
  event.ErrCode = AAction.ErrCode();
  if (AVerdict.Done)
    event.Trailer = AAction.BlockData();
  if (AVerdict.Done && AAction.Reported())
    event.ReportedCode = AAction.Reported()->Code;
  // Elapsed runs from first placement, e.g. placed at t=0 ms and verdict at t=640 ms gives 640 ms,
  // including register waits.
  event.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FPlaced);
  if (AVerdict.Ok) {
    event.Result = TBatchCardResult::Written;
  } else {
    event.Result = TBatchCardResult::Failed;
    // A verified card whose row the register refused keeps its code: the row follows once the
    // register is back. Otherwise the code may be on the card (the check failed) or the write
    // never finished: it is marked spoiled.
    const bool madeButNotJournaled = AVerdict.Done && !AVerdict.CheckFailed;
    if (!madeButNotJournaled)
      Spoil(ACode, FirstLine(AVerdict.Text), event);
    if (AVerdict.Journaling == TJournaling::Failed)
      FProgress.Problem = RegisterAwayText(AVerdict.JournalError);
    // A write that never finished lets the card get a new code once it has left the field.
    if (!AVerdict.Done)
      FRetryWhenGone = AUid;
    // Only spoiled failures are held. A card made but not journaled is emitted at once.
    if (event.Spoiled) {
      // Whether the card left the field is told by the next poll.
      FHeld = std::move(event);
      return;
    }
  }
  Emit(std::move(event));
}

}  // namespace kiren::op
