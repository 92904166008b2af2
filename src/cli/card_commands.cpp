/*
 * Builds the connection steps for the commands that write a card or the reader's emission
 * parameters. Each command parses its options before returning, then hands IssuingServiceRun a
 * step that asks the issuing service's gate, runs one checked action on the session and reports
 * the verdict. The action's callback fills a local error code and verdict. If the run fails, the
 * link is lost or no verdict arrived, ActionLost reports the outcome instead. Issue and clear
 * share CardServiceRun and differ only in the journal operation and in the action they build.
 */
#include "cli/card_commands.h"

#include <memory>
#include <optional>

#include "base/text_utils.h"
#include "cli/batch_command.h"
#include "cli/inputs.h"
#include "cli/journal_cmd.h"
#include "operator/block_text.h"

namespace kiren::cli {

TRun CmdWriteParams(const TArgs& AArgs, const TOut& AOut) {
  // Parsed outside the step, so a bad option throws before the port is opened.
  const TPercoPars pars = WriteParamsParams(AArgs.Options);
  return IssuingServiceRun(
      AArgs, AOut, [=, &AOut](TSession& ASession, op::TIssuingService& AService) {
        // The gate is asked before any action is built; a refusal ends the step with an empty
        // prefix.
        const op::TGate gate = AService.BeforeOperation(TJournalOperation::EmissionWrite);
        if (!gate.Go)
          return ReportRefusal(AOut, "", gate);
        // Keeps kResNotExecuted when the callback never runs.
        int code = kResNotExecuted;
        std::optional<op::TVerdict> verdict;
        auto action = AService.WriteEmission(pars, op::CardSeen(ASession.Card()),
                                             [&](const op::TVerdict& AVerdict, TAcPercoStt& A) {
                                               code = A.ErrCode();
                                               verdict = AVerdict;
                                             });
        // The order matters: the verdict is dereferenced below only after all three checks pass.
        if (!ASession.Run(std::move(action)) || LinkLost(ASession, code) || !verdict)
          return ActionLost(AOut, ASession, AService);
        return ReportVerdict(AOut, "", *verdict, code, false);
      });
}

// write-code without --count: one card, the first new one in the field, gets --code.
TRun CmdWriteCode(const TArgs& AArgs, const TOut& AOut) {
  // The option's presence alone chooses the batch, whatever its value.
  if (AArgs.Has("count"))
    return CmdWriteCodeBatch(AArgs, AOut);
  // Parameters, wait and key view are all read here, so option errors surface before the
  // connection.
  const op::TCardCodeParams params = WriteCodeParams(AArgs.Options);
  const auto wait = CardWait(AArgs);
  const op::TKeyView view = KeyView(AArgs);
  return IssuingServiceRun(
      AArgs, AOut, [=, &AOut](TSession& ASession, op::TIssuingService& AService) {
        const std::string number = "Карта 1 из 1";
        // Waits only when no card is already in the field; WaitFor gives up after wait.
        if (!ASession.Card().status.CardPresent()) {
          AOut.Note(number + ": поднесите карту к считывателю...");
          if (!ASession.WaitFor([&] { return ASession.Card().status.CardPresent(); }, wait))
            return WaitFailed(AOut, ASession, number + " не поднесена", number + ": ");
        }
        // Taken after the wait, so the UID is that of the card now in the field.
        const op::TCardSeen card = op::CardSeen(ASession.Card());
        const std::string codeHex = BytesToHex(params.Code);
        const std::string prefix = number + " (UID " + card.Uid + "), код " + codeHex + ": ";
        TJsonObject extra;
        // The refusal and the verdict both report these fields, so the JSON output carries the
        // same card, UID and code either way.
        extra.Add("card", static_cast<std::int64_t>(1))
            .Add("uid", card.Uid)
            .Add("card_code", codeHex);
        // Unlike the other commands, this gate is given the parameters and the card.
        const op::TGate gate = AService.BeforeCardCodeWrite(params, card);
        if (!gate.Go)
          return ReportRefusal(AOut, prefix, gate, extra);
        int result = kResNotExecuted;
        std::optional<op::TVerdict> verdict;
        // Stays zeroed unless the callback runs; it is shown only for a done verdict.
        TBlock trailer{};
        std::string reported;
        auto action =
            AService.WriteCardCode(params, card, std::nullopt,
                                   [&](const op::TVerdict& AVerdict, TAcWriteCardCodeChecked& A) {
                                     result = A.ErrCode();
                                     verdict = AVerdict;
                                     trailer = A.BlockData();
                                     if (A.Reported())
                                       reported = A.Reported()->Code;
                                   });
        if (!ASession.Run(std::move(action)) || LinkLost(ASession, result) || !verdict)
          return ActionLost(AOut, ASession, AService, number + ": ");
        // An empty trailer text for a verdict that is not done; reported stays empty when the
        // action reported no code.
        extra.Add("trailer", verdict->Done ? op::TrailerHexText(trailer, view) : "")
            .Add("reported_code", reported);
        return ReportVerdict(AOut, prefix, *verdict, result, true, extra);
      });
}

// issue and clear: wait for a card, ask the journal's gate, run the checked action AMake
// builds for the card, report its verdict with the card's UID.
template <class TChecked, class TMake>
TRun CardServiceRun(const TArgs& AArgs, const TOut& AOut, TJournalOperation AOperation,
                    TMake AMake) {
  // Read once while preparing and copied into the step.
  const auto wait = CardWait(AArgs);
  return IssuingServiceRun(
      AArgs, AOut, [=, &AOut](TSession& ASession, op::TIssuingService& AService) {
        // The card is waited for before the gate is asked, and its snapshot is taken after.
        if (!WaitCard(ASession, wait, AOut))
          return WaitFailed(AOut, ASession, "Карта не обнаружена");
        const op::TGate gate = AService.BeforeOperation(AOperation);
        if (!gate.Go)
          return ReportRefusal(AOut, "", gate);
        const op::TCardSeen card = op::CardSeen(ASession.Card());
        int code = kResNotExecuted;
        std::optional<op::TVerdict> verdict;
        auto action = AMake(AService, card, [&](const op::TVerdict& AVerdict, TChecked& A) {
          code = A.ErrCode();
          verdict = AVerdict;
        });
        if (!ASession.Run(std::move(action)) || LinkLost(ASession, code) || !verdict)
          return ActionLost(AOut, ASession, AService);
        // Only the UID is added to the report here.
        return ReportVerdict(AOut, "", *verdict, code, true, TJsonObject().Add("uid", card.Uid));
      });
}

TRun CmdIssue(const TArgs& AArgs, const TOut& AOut) {
  // Parsed once and captured by value into the action builder.
  const op::TIssueParams params = IssueParams(AArgs.Options);
  return CardServiceRun<TAcIssueCardChecked>(
      AArgs, AOut, TJournalOperation::Issue,
      [params](op::TIssuingService& AService, const op::TCardSeen& ACard, auto ADone) {
        return AService.Issue(params, ACard, ADone);
      });
}

TRun CmdClear(const TArgs& AArgs, const TOut& AOut) {
  // Clear takes no card options of its own, only the wait and journal ones.
  return CardServiceRun<TAcClearCardChecked>(
      AArgs, AOut, TJournalOperation::Clear,
      [](op::TIssuingService& AService, const op::TCardSeen& ACard, auto ADone) {
        return AService.Clear(ACard, ADone);
      });
}

}  // namespace kiren::cli
