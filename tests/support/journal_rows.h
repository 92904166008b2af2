// Reading back what a run recorded in a journal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "journal/journal.h"

namespace kiren::test {

// Every row of the journal, newest first. A journal that cannot be read fails the test and gives
// no rows.
inline std::vector<TJournalRecord> AllRows(IJournal& AJournal) {
  auto rows = AJournal.Query({});
  EXPECT_TRUE(rows.ok()) << rows.error().Message;
  return rows.ok() ? rows.value() : std::vector<TJournalRecord>{};
}

// The same for a journal just opened; one that did not open fails the test and gives no rows.
inline std::vector<TJournalRecord> AllRows(
    const TJournalResult<std::unique_ptr<IJournal>>& AJournal) {
  EXPECT_TRUE(AJournal.ok()) << AJournal.error().Message;
  return AJournal.ok() ? AllRows(*AJournal.value()) : std::vector<TJournalRecord>{};
}

}  // namespace kiren::test
