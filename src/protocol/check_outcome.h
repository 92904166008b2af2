// What the check after a card operation found: one outcome type for the check itself, the
// journal row that records it and every program that shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiren {

// Kept apart from the action result codes: an action can succeed (code 0) and still fail its
// check.
enum class TCheckOutcome {
  Verified,            // everything compared equal
  ReadBackDiffers,     // the card holds something else than was written
  ReaderReportsOther,  // the reader reads the card but reports another code or layout
  ReaderCannotRead,    // the reader answered but could not read the card
  NotChecked,          // the check did not run or its exchange failed
  OtherCard,  // after a write the reader named another card than the one the operation was for
};

// Stable lowercase names, stored in the journal and given in JSON; never change them:
// verified, read_back_differs, reader_reports_other, reader_cannot_read, not_checked,
// other_card.
std::string_view CheckOutcomeName(TCheckOutcome AOutcome);
std::optional<TCheckOutcome> CheckOutcomeFromName(std::string_view AName);
// Short Russian caption of the outcome.
std::string CheckOutcomeCaption(TCheckOutcome AOutcome);

}  // namespace kiren
