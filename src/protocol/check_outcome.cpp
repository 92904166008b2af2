/*
 * Maps each check outcome to its stored lowercase name and its Russian caption through one table.
 * Lookups by outcome and by name both scan that table linearly.
 */
#include "protocol/check_outcome.h"

#include <array>

namespace kiren {

namespace {

struct TNamedOutcome {
  TCheckOutcome Outcome;
  std::string_view Name;
  const char* Caption;
};

constexpr std::array<TNamedOutcome, 6> kOutcomes{{
    {TCheckOutcome::Verified, "verified", "Проверено"},
    {TCheckOutcome::ReadBackDiffers, "read_back_differs", "Прочитанное с карты отличается"},
    {TCheckOutcome::ReaderReportsOther, "reader_reports_other", "Считыватель сообщает другой код"},
    {TCheckOutcome::ReaderCannotRead, "reader_cannot_read", "Считыватель не может прочитать карту"},
    {TCheckOutcome::NotChecked, "not_checked", "Не проверено"},
    {TCheckOutcome::OtherCard, "other_card", "В поле другая карта"},
}};

const TNamedOutcome& Named(TCheckOutcome AOutcome) {
  for (const TNamedOutcome& entry : kOutcomes)
    if (entry.Outcome == AOutcome)
      return entry;
  // An outcome missing from the table falls back to index 4, which must stay the not_checked entry
  // if the table is reordered.
  return kOutcomes[4];  // not_checked
}

}  // namespace

std::string_view CheckOutcomeName(TCheckOutcome AOutcome) {
  return Named(AOutcome).Name;
}

std::optional<TCheckOutcome> CheckOutcomeFromName(std::string_view AName) {
  // The match is exact and case-sensitive, so any other text, an empty one included, gives
  // nullopt.
  for (const TNamedOutcome& entry : kOutcomes)
    if (entry.Name == AName)
      return entry.Outcome;
  return std::nullopt;
}

std::string CheckOutcomeCaption(TCheckOutcome AOutcome) {
  return Named(AOutcome).Caption;
}

}  // namespace kiren
