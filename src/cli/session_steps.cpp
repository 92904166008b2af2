/*
 * Steps shared by the card commands: reading --wait and --show-keys, waiting for a card, and
 * turning an unfinished wait into an exit status. WaitFailed checks whether the session has ended
 * before it checks the interrupt flag, so a lost link gives kExitConnection even when an interrupt
 * came too.
 */
#include "cli/session_steps.h"

namespace kiren::cli {

namespace {

constexpr std::int64_t kDefaultCardWaitS = 10;
// --wait is bounded to 1..86400 seconds, with 10 as the default.
constexpr std::int64_t kMaxWaitS = 24 * 3600;
// How long a port failure may take to end the worker: it polls right after the failed action.
constexpr auto kLinkCheckWait = std::chrono::seconds(5);

}  // namespace

op::TReaderInfo ReaderInfo(const std::string& APort, const TSession& ASession) {
  return {APort, ASession.DevInfo().verInfo};
}

int WaitFailed(const TOut& AOut, const TSession& ASession, const std::string& ATimeoutText,
               const std::string& APrefix) {
  if (ASession.Ended())
    return AOut.Fail(kExitConnection, APrefix + kLinkLostText);
  if (gInterrupted)
    return AOut.Fail(kExitFailed, APrefix + kInterruptedText);
  return AOut.Fail(kExitFailed, ATimeoutText);
}

int ActionLost(const TOut& AOut, TSession& ASession, op::TIssuingService& AService,
               const std::string& APrefix) {
  // The pending attempt is closed with the reason first, then the wait is reported.
  AService.AbandonPending(ASession.Ended() ? kLinkLostText : kInterruptedText);
  return WaitFailed(AOut, ASession, kInterruptedText, APrefix);
}

bool LinkLost(TSession& ASession, int ACode) {
  // Only a port failure on a live session needs a look; any other code returns the session's state
  // at once.
  if (ACode != kResPortFailure || ASession.Ended())
    return ASession.Ended();
  const std::size_t polls = ASession.CardCalls();
  // Records the poll count and waits up to five seconds for one more poll. If the worker has ended
  // by then, the link is gone.
  ASession.WaitFor([&] { return ASession.CardCalls() > polls; }, kLinkCheckWait);
  return ASession.Ended();
}

std::chrono::milliseconds CardWait(const TArgs& AArgs) {
  return std::chrono::seconds(AArgs.GetInt("wait", 1, kMaxWaitS, kDefaultCardWaitS));
}

op::TKeyView KeyView(const TArgs& AArgs) {
  return AArgs.ShowKeys ? op::TKeyView::Shown : op::TKeyView::Masked;
}

bool WaitCard(TSession& ASession, std::chrono::milliseconds AWait, const TOut& AOut) {
  // A card already in the field skips the note and the wait.
  if (ASession.Card().status.CardPresent())
    return true;
  AOut.Note("Поднесите карту к считывателю...");
  return ASession.WaitFor([&] { return ASession.Card().status.CardPresent(); }, AWait);
}

}  // namespace kiren::cli
