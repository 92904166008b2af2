#include "operator/outcome.h"

namespace kiren::op {

TRunOutcome Worse(TRunOutcome A, TRunOutcome B) {
  return static_cast<int>(A) >= static_cast<int>(B) ? A : B;
}

TRunOutcome VerdictOutcome(const TVerdict& AVerdict) {
  TRunOutcome outcome = AVerdict.Done ? TRunOutcome::Ok : TRunOutcome::Failed;
  if (AVerdict.Done && AVerdict.CheckFailed)
    outcome = Worse(outcome, TRunOutcome::CheckFailed);
  if (AVerdict.Journaling == TJournaling::Failed)
    outcome = Worse(outcome, TRunOutcome::NotJournaled);
  // A red verdict is never reported as success, whatever made it red.
  if (!AVerdict.Ok && outcome == TRunOutcome::Ok)
    outcome = TRunOutcome::Failed;
  return outcome;
}

}  // namespace kiren::op
