#include "cli/batch_command.h"

#include <chrono>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "base/text_escape.h"
#include "cli/inputs.h"
#include "cli/journal_cmd.h"
#include "operator/batch.h"
#include "operator/block_text.h"

namespace kiren::cli {

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The progress of a batch on stderr, rewritten in place when stderr is a terminal.
class TProgressLine {
 public:
  TProgressLine() : FTerminal(isatty(STDERR_FILENO) == 1) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;
  void Show(const std::string& AText) {
    if (!FTerminal)
      return;
    std::cerr << "\r" << TerminalText(AText) << "\033[K" << std::flush;
    FShown = true;
  }
  // Before other output: the line is taken away and shown again by the next Show.
  void Clear() {
    if (FShown)
      std::cerr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  bool FTerminal;
  bool FShown = false;
};

std::string BatchProgressLine(const op::TBatchProgress& AProgress) {
  std::string text = op::BatchProgressText(AProgress);
  if (!AProgress.LastUid.empty())
    text += "; UID " + AProgress.LastUid;
  if (!AProgress.LastCodeHex.empty())
    text += ", код " + AProgress.LastCodeHex;
  return text;
}

// The closing summary of a batch: the totals, then every card that was not made.
void ReportBatchSummary(const TOut& AOut, const op::TBatchRun& ARun,
                        const op::TBatchOptions& AOptions) {
  const op::TBatchProgress& state = ARun.Progress();
  AOut.Line("Итого: " + op::BatchProgressText(state) + ", серия " + AOptions.Series +
            ", следующий код " + std::to_string(ARun.Allocated()));
  if (!state.Failures.empty())
    AOut.Line("Не записаны:");
  std::vector<TJsonObject> failures;
  for (const op::TBatchFailure& failure : state.Failures) {
    AOut.Line("  " + op::BatchFailureText(failure));
    failures.push_back(TJsonObject()
                           .Add("uid", failure.Uid)
                           .Add("card_code", failure.CodeHex)
                           .Add("spoiled", failure.Spoiled)
                           .Add("text", failure.Text));
  }
  AOut.Object(TJsonObject()
                  .Add("summary", true)
                  .Add("ok", ARun.Done() && state.Outcome == op::TRunOutcome::Ok)
                  .Add("count", AOptions.Count)
                  .Add("written", state.Written)
                  .Add("skipped", state.Skipped)
                  .Add("failed", state.Failed)
                  .Add("series", AOptions.Series)
                  .Add("next_code", static_cast<std::int64_t>(ARun.Allocated()))
                  .Add("failed_cards", failures));
}

// The batch options of write-code --count: the series, the count and where a new series starts.
op::TBatchOptions BatchOptions(const TArgs& AArgs) {
  op::TBatchOptions options;
  options.Params = WriteCodeParams(AArgs.Options);
  options.FirstCode = op::CodeNumber(options.Params.Code);
  options.Count = AArgs.GetInt("count", 1, 1000000, 1);
  options.Series = AArgs.Get("series", "main");
  if (options.Series.empty())
    throw TUsageError("--series: ожидается имя серии");
  return options;
}

// One batch on a connected session: the run, what it prints, and when it last saw activity
// (a card event or a change of the card in the field).
class TBatchConsole {
 public:
  TBatchConsole(const TOut& AOut, const op::TBatchOptions& AOptions, op::TKeyView AView,
                op::TIssuingService& AService, TSession& ASession)
      : FOut(AOut),
        FOptions(AOptions),
        FView(AView),
        FService(AService),
        FSession(ASession),
        FTotal(" из " + std::to_string(AOptions.Count)),
        FRun(
            AService, [this](std::unique_ptr<TThAction>& A) { return FSession.Queue(A); },
            [this](const op::TBatchCardEvent& AEvent) { OnEvent(AEvent); }) {}

  int Run(std::chrono::milliseconds AWait) {
    std::string error;
    if (!FRun.Start(FOptions, error))
      return FOut.Fail(kExitNotJournaled, error);
    Attach();
    WaitForEnd(AWait);
    Detach();
    FRun.Flush();
    FProgress.Clear();
    const op::TRunOutcome end = EndOutcome();
    ReportBatchSummary(FOut, FRun, FOptions);
    return OutcomeExit(op::Worse(FRun.Progress().Outcome, end));
  }

 private:
  // "Карта N из M" for the card the run waits for next.
  std::string NextCard() const {
    return "Карта " + std::to_string(FRun.Progress().Written + 1) + FTotal;
  }

  void OnEvent(const op::TBatchCardEvent& AEvent) {
    FLastActivity = TClock::now();
    FProgress.Clear();
    const op::TBatchProgress& state = FRun.Progress();
    const std::int64_t number = state.Written + state.Skipped + state.Failed;
    TJsonObject extra;
    extra.Add("card", number).Add("uid", AEvent.Uid).Add("card_code", AEvent.CodeHex);
    switch (AEvent.Result) {
      case op::TBatchCardResult::RegisterAway:
        FOut.Fail(kExitNotJournaled, "UID " + AEvent.Uid + ": " + AEvent.Text);
        break;
      case op::TBatchCardResult::Skipped:
        extra.Add("skipped", true);
        Report(FOut, true, kResNotExecuted, "Карта (UID " + AEvent.Uid + "): " + AEvent.Text,
               extra);
        break;
      case op::TBatchCardResult::Written:
      case op::TBatchCardResult::Failed:
        ReportCardWrite(AEvent, number, extra);
        if (FRun.Armed())
          FOut.Note(NextCard() + ": поднесите карту к считывателю...");
        break;
    }
    FProgress.Show(BatchProgressLine(state));
  }

  // A card the run wrote or tried to write.
  void ReportCardWrite(const op::TBatchCardEvent& AEvent, std::int64_t ANumber,
                       TJsonObject& AExtra) {
    const std::string prefix = "Карта " + std::to_string(ANumber) + FTotal + " (UID " + AEvent.Uid +
                               "), код " + AEvent.CodeHex + ": ";
    AExtra.Add("trailer", AEvent.Trailer ? op::TrailerHexText(*AEvent.Trailer, FView) : "")
        .Add("reported_code", AEvent.ReportedCode)
        .Add("spoiled", AEvent.Spoiled)
        .Add("card_left", AEvent.CardLeft)
        .Add("ms", static_cast<std::int64_t>(AEvent.Elapsed.count()));
    if (AEvent.Verdict) {
      // The run's text: the verdict, led by what the run knows beyond it (card left).
      op::TVerdict shown = *AEvent.Verdict;
      shown.Text = AEvent.Text;
      ReportVerdict(FOut, prefix, shown, AEvent.ErrCode, true, AExtra);
    } else {
      Report(FOut, false, AEvent.ErrCode, prefix + AEvent.Text, AExtra);
    }
  }

  // Every card poll goes to the run; a card taken away is noted.
  void OnCard(const TCardInfo& ACard) {
    const std::string uid = ACard.status.CardPresent() ? ACard.UIDStr() : std::string();
    if (uid != FInField) {
      FLastActivity = TClock::now();
      if (uid.empty() && !FInField.empty()) {
        FProgress.Clear();
        FOut.Note("Карта снята");
      }
      FInField = uid;
    }
    FRun.OnCard(ACard);
  }

  // The run follows the card polls, made faster while it is armed.
  void Attach() {
    const TCardInfo& card = FSession.Card();
    FInField = card.status.CardPresent() ? card.UIDStr() : std::string();
    FSession.OnCard = [this](const TCardInfo& ACard) { OnCard(ACard); };
    FSession.SetPollPeriod(op::kBatchPollPeriod);
    if (!card.status.CardPresent())
      FOut.Note("Карта 1" + FTotal + ": поднесите карту к считывателю...");
    FRun.OnCard(card);
  }

  void Detach() {
    FSession.OnCard = nullptr;
    FSession.SetPollPeriod(TTh::kNormalPollPeriod);
  }

  // Until the run is done, no card came for AWait while no write was on its way, the link was
  // lost or the program was interrupted.
  void WaitForEnd(std::chrono::milliseconds AWait) {
    while (!FRun.Done()) {
      const bool quiet = !FRun.Busy() && TClock::now() - FLastActivity > AWait;
      if (quiet || FSession.Ended() || gInterrupted)
        break;
      FSession.WaitFor([&] { return FRun.Done(); }, 200ms);
    }
  }

  // How the run ended, apart from its cards: a run cut short says why.
  op::TRunOutcome EndOutcome() {
    if (FRun.Done())
      return op::TRunOutcome::Ok;
    const op::TBatchProgress& state = FRun.Progress();
    const std::string number = NextCard();
    const int status =
        state.Busy ? ActionLost(FOut, FSession, FService, number + ": ")
                   : WaitFailed(FOut, FSession,
                                state.Problem.empty() ? number + " не поднесена"
                                                      : number + ": журнал выдачи недоступен",
                                number + ": ");
    return status == kExitConnection ? op::TRunOutcome::LinkLost : op::TRunOutcome::Failed;
  }

  const TOut& FOut;
  const op::TBatchOptions& FOptions;
  const op::TKeyView FView;
  op::TIssuingService& FService;
  TSession& FSession;
  const std::string FTotal;
  TProgressLine FProgress;
  TClock::time_point FLastActivity = TClock::now();
  std::string FInField;  // the UID in the field, for the "taken away" note
  op::TBatchRun FRun;
};

}  // namespace

TRun CmdWriteCodeBatch(const TArgs& AArgs, const TOut& AOut) {
  const op::TBatchOptions options = BatchOptions(AArgs);
  const auto wait = CardWait(AArgs);
  const op::TKeyView view = KeyView(AArgs);
  return IssuingServiceRun(AArgs, AOut,
                           [=, &AOut](TSession& ASession, op::TIssuingService& AService) {
                             TBatchConsole console(AOut, options, view, AService, ASession);
                             return console.Run(wait);
                           });
}

}  // namespace kiren::cli
