// How a card operation or a batch run came out, as one value the front ends report (kiren-cli
// makes its exit status from it). When several things went wrong the worst one is reported,
// by a fixed rank, so that a run's outcome does not depend on the order its events came in.
#pragma once

#include "operator/issuing.h"

namespace kiren::op {

// Worse outcomes rank higher.
enum class TRunOutcome {
  Ok = 0,        // done, checked and journaled (a batch: every card, none missing)
  Failed,        // not done: refused, failed, the card left, or no card came; nothing to undo
  NotJournaled,  // a row is missing from the journal, or cards were not written because the
                 // register could not be reached: the record needs a look
  CheckFailed,   // done, but the check afterwards found a difference or could not run: a card
                 // in hand may not work as intended
  LinkLost,      // the link to the reader was lost: what the last operation did is unknown
};

// The worse of two outcomes.
TRunOutcome Worse(TRunOutcome A, TRunOutcome B);

// The outcome of one finished card operation: whether it was done, its check, its row.
TRunOutcome VerdictOutcome(const TVerdict& AVerdict);

}  // namespace kiren::op
