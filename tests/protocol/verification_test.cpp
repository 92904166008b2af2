/*
 * Tests the checks that follow a card-code write, and the readings those checks rest on. It covers
 * outcome names and captions, how two check results combine, and comparing a read-back against the
 * written code. It also turns the reader's extended answer or short record into a TReportedCard,
 * derives emission parameters from the reader config or the last write, and prints UIDs from card
 * content. Written, Read, kGoodTrailer and the two keys come from written_code.h. CardEx and
 * Record build reader answers from raw bytes, so each case shows the bytes it depends on.
 */
#include "protocol/verification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/codepage.h"
#include "tests/protocol/written_code.h"

namespace kiren {
namespace {

using namespace test;

using TKind = TReportedCard::TKind;
using O = TCheckOutcome;

// Names are lowercase snake case and must round-trip exactly: the lookup is case-sensitive, so
// Verified is not found, and empty text gives nullopt. Every outcome needs a caption.
TEST(CheckOutcome, NamesAreStableAndRoundTrip) {
  const std::pair<O, const char*> names[] = {
      {O::Verified, "verified"},
      {O::ReadBackDiffers, "read_back_differs"},
      {O::ReaderReportsOther, "reader_reports_other"},
      {O::ReaderCannotRead, "reader_cannot_read"},
      {O::NotChecked, "not_checked"},
      {O::OtherCard, "other_card"},
  };
  for (const auto& [outcome, name] : names) {
    EXPECT_EQ(CheckOutcomeName(outcome), name);
    EXPECT_EQ(CheckOutcomeFromName(name), outcome);
    EXPECT_FALSE(CheckOutcomeCaption(outcome).empty());
  }
  EXPECT_EQ(CheckOutcomeCaption(O::ReadBackDiffers), "Прочитанное с карты отличается");
  EXPECT_EQ(CheckOutcomeFromName("Verified"), std::nullopt);
  EXPECT_EQ(CheckOutcomeFromName(""), std::nullopt);
}

TEST(CheckOutcome, CombinedCheckKeepsTheFirstFailure) {
  // Each check carries one NotCheckedAfter finding, and its Found number tags where it came from,
  // so the combined findings show their order.
  const auto check = [](O AOutcome, int AFound, TAdviceKind AAdvice = TAdviceKind::None) {
    return TCheckResult{
        AOutcome, {{.Kind = TFindingKind::NotCheckedAfter, .Found = AFound}}, {.Kind = AAdvice}};
  };
  const auto findings = [](std::initializer_list<int> AFound) {
    std::vector<TFinding> out;
    for (const int found : AFound)
      out.push_back({.Kind = TFindingKind::NotCheckedAfter, .Found = found});
    return out;
  };
  const TCheckResult ok = check(O::Verified, 1);
  const TCheckResult differs = check(O::ReadBackDiffers, 2, TAdviceKind::Rewrite);
  const TCheckResult other = check(O::ReaderReportsOther, 3, TAdviceKind::WriteParams);
  // The findings of both checks are kept, first then second, and the outcome and advice follow the
  // failing check: a Verified first result yields to the failure after it.
  EXPECT_EQ(CombineChecks(ok, other),
            (TCheckResult{O::ReaderReportsOther, findings({1, 3}), other.Advice}));
  // Between these two failures the first one stands.
  EXPECT_EQ(CombineChecks(differs, other),
            (TCheckResult{O::ReadBackDiffers, findings({2, 3}), differs.Advice}));
  // Two verified checks stay verified, with empty advice.
  EXPECT_EQ(CombineChecks(ok, ok), (TCheckResult{O::Verified, findings({1, 1}), {}}));
  // Another card in the field outranks any difference: the check read the wrong card.
  const TCheckResult otherCard = check(O::OtherCard, 4, TAdviceKind::CheckBothCards);
  EXPECT_EQ(CombineChecks(differs, otherCard),
            (TCheckResult{O::OtherCard, findings({2, 4}), otherCard.Advice}));
  // NotCheckedAfter(n) is a NotChecked result with one finding that carries n, and no advice.
  EXPECT_EQ(NotCheckedAfter(7), check(O::NotChecked, 7));
}

// The findings are data: the read-back names the block and the bytes as read and as written.
TEST(CompareReadBack, FindingsCarryTheBytes) {
  // Written puts code 00 00 00 01 2C at offset 0 of block 4, so zeroing index 4 replaces its last
  // byte 0x2C; the block no longer matches while the trailer reads back as expected.
  const TWrittenCode written = Written();
  TBlock partial = written.Block;
  partial[4] = 0x00;
  const TCheckResult result = CompareReadBack(written, Read(partial), Read(kGoodTrailer));
  EXPECT_EQ(result.Outcome, O::ReadBackDiffers);
  ASSERT_EQ(result.Findings.size(), 2u);
  // The write-level finding comes before the per-block one.
  EXPECT_EQ(result.Findings[0].Kind, TFindingKind::WriteNotKept);
  EXPECT_EQ(result.Findings[1].Kind, TFindingKind::BlockDiffers);
  EXPECT_EQ(result.Findings[1].Block, 4);
  EXPECT_EQ(result.Findings[1].FoundBytes, Bytes(partial.begin(), partial.end()));
  EXPECT_EQ(result.Findings[1].MeantBytes, Bytes(written.Block.begin(), written.Block.end()));
  EXPECT_EQ(result.Advice.Kind, TAdviceKind::Rewrite);
  // The emission parameters a finding names never carry the key.
  TContentRead other{kResOk, {}};
  other.Card.Kind = TReportedCard::TKind::Code;
  other.Card.Code = "0000000777";
  const TCheckResult reported =
      CompareEmittedCode(Written(), EmissionFromPars({kKeyA, 4, 0, 5, 0}), other);
  ASSERT_FALSE(reported.Findings.empty());
  EXPECT_EQ(reported.Findings.back().Kind, TFindingKind::EmissionParams);
  EXPECT_FALSE(reported.Findings.back().Params.Key);
}

// ---- Reported card ---------------------------------------------------------------------------

TKirenCardEx CardEx(std::uint8_t AFlags, const std::string& AText, std::uint32_t AEmitent = 0,
                    std::uint16_t AEmission = 0) {
  // The extended answer is an 18-byte header followed by the text: flags in byte 0, the emitent
  // big-endian in bytes 8 to 11 and the emission big-endian in bytes 12 and 13, so emitent 100
  // becomes 00 00 00 64. LoadFromBuf then parses the bytes as it would parse the reader's answer.
  Bytes payload(18, 0x00);
  payload[0] = AFlags;
  for (int i = 0; i < 4; ++i)
    payload[8 + i] = static_cast<std::uint8_t>(AEmitent >> (24 - 8 * i));
  payload[12] = static_cast<std::uint8_t>(AEmission >> 8);
  payload[13] = static_cast<std::uint8_t>(AEmission);
  const Bytes text = EncodeText(AText);  // the reader sends Windows-1251
  payload.insert(payload.end(), text.begin(), text.end());
  TKirenCardEx card;
  card.LoadFromBuf(payload);
  return card;
}

// Copies the bytes to the start of the record; callers pass no more than the record holds.
TKirenCard Record(const Bytes& ABytes) {
  TKirenCard card;
  std::copy(ABytes.begin(), ABytes.end(), card.data.begin());
  return card;
}

// In these cases ErrorNo is the number at the end of an error text, or 0 when there is none, and
// an Emitent is expected only for the Sorvel and Perco kinds.
TEST(ReportedCard, FromTheExtendedAnswer) {
  const struct {
    const char* Name;
    TKirenCardEx Card;
    TKind Kind;
    std::string Code;
    bool HasValue;
    int ErrorNo;
    std::optional<std::uint32_t> Emitent;
  } cases[] = {
      {"no card", CardEx(0x00, ""), TKind::NoCard, "", false, 0, {}},
      {"plain code", CardEx(0x01, "000000012C"), TKind::Code, "000000012C", false, 0, {}},
      {"user data with counter", CardEx(0x05, "102"), TKind::Code, "102", true, 0, {}},
      {"error", CardEx(0x10, "Ошибка. Код: 2"), TKind::Error, "Ошибка. Код: 2", false, 2, {}},
      {"error without a number", CardEx(0x10, "Ошибка:"), TKind::Error, "Ошибка:", false, 0, {}},
      {"sorvel", CardEx(0x03, "0000000100-00007", 100, 7), TKind::Sorvel, "0000000100-00007", false,
       0, 100},
      {"combined", CardEx(0x07, "x", 100, 7), TKind::Sorvel, "x", true, 0, 100},
      {"perco", CardEx(0x0D, "0700", 5, 7), TKind::Perco, "0700", true, 0, 5},
  };
  for (const auto& c : cases) {
    const TReportedCard card = ReportedCard(c.Card);
    EXPECT_EQ(card.Kind, c.Kind) << c.Name;
    // A NoCard answer is expected to have an empty Code.
    EXPECT_EQ(card.Code, c.Kind == TKind::NoCard ? "" : c.Code) << c.Name;
    EXPECT_EQ(card.HasValue, c.HasValue) << c.Name;
    EXPECT_EQ(card.ErrorNo, c.ErrorNo) << c.Name;
    EXPECT_EQ(card.Emitent, c.Emitent) << c.Name;
    // Text is the card's own Info output, unchanged.
    EXPECT_EQ(card.Text, c.Card.Info()) << c.Name;
  }
}

TEST(ReportedCard, FromTheShortRecord) {
  // Bytes 8 and 9 of the universal record are 2C 01 and its code is 012C, so those bytes are read
  // reversed; withValue differs only in byte 4, which turns HasValue on.
  const Bytes universal = {0xFF, 0xFF, 0xFF, 0xD2, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x01};
  Bytes withValue = universal;
  withValue[4] = 0x04;
  const struct {
    const char* Name;
    TKirenCard Card;
    TKind Kind;
    std::string Code;
    bool HasValue;
    int ErrorNo;
    std::optional<std::uint32_t> Emitent;
    std::optional<std::uint16_t> Emission;
  } cases[] = {
      {"nothing", Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), TKind::NoCard, "", false, 0, {}, {}},
      {"short code",
       Record({0x00, 0x00, 0x00, 0x01, 0x2C}),
       TKind::Code,
       "000000012C",
       false,
       0,
       {},
       {}},
      {"long code",
       Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
       TKind::Code,
       "00000000010203040506",
       false,
       0,
       {},
       {}},
      {"universal", Record(universal), TKind::Code, "012C", false, 0, {}, {}},
      {"universal with value", Record(withValue), TKind::Code, "012C", true, 0, {}, {}},
      {"universal error",
       Record({0xFF, 0xFF, 0xFF, 0xD2, 0x01}),
       TKind::Error,
       "",
       false,
       2,
       {},
       {}},
      {"sorvel",
       Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x07, 0x00, 0xA1, 0xB2, 0xC3, 0xD4}),
       TKind::Sorvel, "0000000100-00007A1B2C3D4", false, 0, 100, 7},
      {"devu", Record({0xFF, 0xFF, 0xFF, 0xEF, 0x1F, 0x64, 0, 0, 0, 0x07, 0x00, 0xA1, 0xB2, 0xC3}),
       TKind::Perco, "", true, 0, 100, 7},
  };
  for (const auto& c : cases) {
    const TReportedCard card = ReportedCard(c.Card, 5);
    EXPECT_EQ(card.Kind, c.Kind) << c.Name;
    // Code is compared only for the Code kind, so the Sorvel and Perco strings in the table are
    // not checked.
    if (c.Kind == TKind::Code) {
      EXPECT_EQ(card.Code, c.Code) << c.Name;
    }
    EXPECT_EQ(card.HasValue, c.HasValue) << c.Name;
    EXPECT_EQ(card.ErrorNo, c.ErrorNo) << c.Name;
    EXPECT_EQ(card.Emitent, c.Emitent) << c.Name;
    EXPECT_EQ(card.Emission, c.Emission) << c.Name;
    TCardType type;
    // The card type that Info returns through its second argument is unused; only the text has to
    // match.
    EXPECT_EQ(card.Text, c.Card.Info(5, type)) << c.Name;
  }
}

TEST(ReportedCard, UniversalLengthBeyondTheRecordStaysInside) {
  // Twenty bytes of 0xAB sit under a universal header, and the expected code takes only bytes 10
  // to 19, so the code stops at the end of the record.
  Bytes rec(20, 0xAB);
  rec[0] = rec[1] = rec[2] = 0xFF;
  rec[3] = 0xDF;
  rec[4] = 0x00;
  const TReportedCard card = ReportedCard(Record(rec), 5);
  EXPECT_EQ(card.Kind, TKind::Code);
  EXPECT_EQ(card.Code, "ABABABABABABABABABAB");  // bytes 10..19 only
}

// ---- Emission parameters and the reader's report ---------------------------------------------

TEST(EmissionFromConfig, ReadsEntry81) {
  // Entry 81 holds the block, offset, size and Lbs as text, in that order; other entries are
  // ignored, and a view from the config never has a key.
  const auto view = EmissionFromConfig({{81, {"12", "1", "4", "1"}}, {82, {"0"}}});
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, (TEmissionView{.Source = TEmissionView::TSource::ReaderConfig,
                                  .BlockNo = 12,
                                  .Offset = 1,
                                  .Size = 4,
                                  .Lbs = 1,
                                  .Key = std::nullopt}));
  // A missing entry, fewer than four fields, a field that is not a number, or a block of 256 all
  // give nullopt.
  EXPECT_FALSE(EmissionFromConfig({{82, {"0"}}}));
  EXPECT_FALSE(EmissionFromConfig({{81, {"12", "1", "4"}}}));
  EXPECT_FALSE(EmissionFromConfig({{81, {"12", "x", "4", "0"}}}));
  EXPECT_FALSE(EmissionFromConfig({{81, {"256", "0", "4", "0"}}}));
  // Lbs is not refused when out of range: 257 gives 1 and 256 gives 0.
  EXPECT_EQ(EmissionFromConfig({{81, {"4", "0", "5", "257"}}})->Lbs, 1);
  EXPECT_EQ(EmissionFromConfig({{81, {"4", "0", "5", "256"}}})->Lbs, 0);

  // A view built from the last write's pars carries the key, unlike the parameters that a finding
  // reports.
  const TPercoPars pars{kKeyA, 4, 0, 5, 1};
  const TEmissionView fromPars = EmissionFromPars(pars);
  EXPECT_EQ(fromPars.Source, TEmissionView::TSource::LastWritten);
  EXPECT_EQ(fromPars.Key, kKeyA);
  EXPECT_EQ(fromPars.Lbs, 1);
}

TEST(ContentUid, FourByteUidLiesRightAligned) {
  // With three leading zero bytes only the last four print as the UID; with a non-zero first byte
  // all seven print.
  EXPECT_EQ(ContentUid({0, 0, 0, 0x11, 0x22, 0x33, 0x44}), "11223344");
  EXPECT_EQ(ContentUid({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), "04112233445566");
}

}  // namespace
}  // namespace kiren
