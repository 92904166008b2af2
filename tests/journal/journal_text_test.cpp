/*
 * Tests the journal's text conversions: the operation names stored in files and how they are
 * parsed back, card codes between hexadecimal and decimal beyond 64 bits, and ISO time texts
 * formatted and parsed under a fixed time zone.
 */
#include <gtest/gtest.h>

#include "journal/journal.h"
#include "time_zone.h"

namespace kiren {
namespace {

// The stored names are part of the file format: files written today must read the same later.
// (The check outcome is stored by CheckOutcomeName.)
TEST(JournalNames, StoredNamesAreStableAndReadBack) {
  const std::pair<TJournalOperation, const char*> operations[] = {
      {TJournalOperation::CardCodeWrite, "card_code_write"},
      {TJournalOperation::Issue, "issue"},
      {TJournalOperation::Clear, "clear"},
      {TJournalOperation::EmissionWrite, "emission_write"},
  };
  // Each operation must map to its stored name and back, and must also have a non-empty display
  // text.
  for (const auto& [op, name] : operations) {
    EXPECT_EQ(StoredName(op), name);
    EXPECT_EQ(OperationFromStoredName(name), op);
    EXPECT_FALSE(OperationText(op).empty());
  }
  // Stored names are matched exactly, so a name differing only in case is rejected.
  EXPECT_FALSE(OperationFromStoredName("Issue"));
}

TEST(JournalCodes, Decimal) {
  // Codes reach 10 bytes: wider than 64 bits.
  const struct {
    const char* hex;
    const char* dec;
  } numbers[] = {
      {"0", "0"},
      {"12C", "300"},
      {"FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"FFFFFFFFFFFFFFFFFFFF", "1208925819614629174706175"},
  };
  // Each pair is checked in both directions. The hex is uppercase with no leading zeros, so the
  // round trip gives back the same text.
  for (const auto& n : numbers) {
    EXPECT_EQ(CodeHexToDecimal(n.hex), n.dec);
    EXPECT_EQ(CodeDecimalToHex(n.dec), n.hex);
  }
  // Leading zeros in decimal are accepted and dropped. Letters in place of digits, or an empty
  // text, yield nothing.
  EXPECT_EQ(CodeDecimalToHex("000300"), "12C");
  EXPECT_FALSE(CodeDecimalToHex("3OO"));
  EXPECT_FALSE(CodeDecimalToHex(""));
}

// MSK-3 is POSIX TZ notation, where the offset's sign is reversed, so it means UTC+3.
class JournalTimes : public ::testing::Test {
 protected:
  // Three hours east of UTC, no summer time.
  test::TScopedTimeZone fTz{"MSK-3"};
};

TEST_F(JournalTimes, IsoTextsAndParsing) {
  using namespace std::chrono;
  const auto t = system_clock::from_time_t(1796983200) + 42ms;  // 2026-12-11 10:00:00.042 UTC
  EXPECT_EQ(IsoUtc(t), "2026-12-11T10:00:00.042Z");
  EXPECT_EQ(IsoLocal(t), "2026-12-11T13:00:00.042+03:00");
  // One millisecond before the epoch prints as the previous second's .999, so negative times round
  // down rather than toward zero.
  EXPECT_EQ(IsoUtc(system_clock::from_time_t(0) - 1ms), "1969-12-31T23:59:59.999Z");

  const struct {
    const char* text;
    std::optional<system_clock::time_point> time;
  } cases[] = {
      {"2026-12-11T10:00:00.042Z", t},      {"2026-12-11T13:00:00.042+03:00", t},
      {"2026-12-11T13:00:00.042", t},                                        // local
      {"2026-12-11 13:00", t - 42ms},       {"2026-12-11", t - 13h - 42ms},  // local midnight
      {"2026-12-11T05:00-05:00", t - 42ms}, {"2026-13-01", std::nullopt},
      {"2026-12-1", std::nullopt},          {"2026-12-11T10", std::nullopt},
      {"2026-12-11Tx", std::nullopt},       {"2026-12-11T10:00:00+3", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // Accepted forms are Z or a ±hh:mm offset, a text with no offset read as local time, minutes
  // without seconds, and a bare date read as local midnight. Local midnight is 21:00 UTC of the
  // day before, hence t - 13h - 42ms. Refused are month 13, a one-digit day, an hour without
  // minutes, junk after T, a one-digit offset, and words.
  for (const auto& c : cases)
    EXPECT_EQ(ParseJournalTime(c.text), c.time) << c.text;
}

}  // namespace
}  // namespace kiren
