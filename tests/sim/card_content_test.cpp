// The virtual reader's card-content answers (commands 0x50 and 0x55), decoded by the tool's own
// decoder: what the reader took from the card must come back unchanged.
#include "sim/card_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "protocol/card_code.h"
#include "protocol/card_content.h"
#include "protocol/card_layouts.h"
#include "protocol/verification.h"

namespace kiren::sim {
namespace {

using TKind = TReportedCard::TKind;

TKirenCard ShortAnswer(const Bytes& APayload) {
  EXPECT_TRUE(APayload.size() == 5 || APayload.size() == 10 || APayload.size() == 15 ||
              APayload.size() == 20)
      << APayload.size();
  TKirenCard record;
  std::copy_n(APayload.begin(), std::min(APayload.size(), record.data.size()), record.data.begin());
  return record;
}

TKirenCardEx ExtendedAnswer(const Bytes& APayload) {
  TKirenCardEx card;
  card.LoadFromBuf(APayload);
  return card;
}

std::string Normal(const std::string& ACode) {
  return NormalizeCodeHex(ACode).value_or("(" + ACode + ")");
}

// Block 4 of a transport card holds AData; the reader reads it with the transport key.
TCard CardWithBlock4(const TBlock16& AData) {
  TCard card = NewClassic1K();
  card.SetRawBlock(4, AData);
  return card;
}

TEST(CardContentAnswers, PlainCodesDecodeToTheBytesTheReaderTook) {
  TBlock16 ramp{};
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<std::uint8_t>(0x81 + i);
  TBlock16 marker = ramp;  // a short code that starts like a layout marker
  marker[0] = marker[1] = marker[2] = 0xFF;
  for (const TBlock16& block : {ramp, marker}) {
    const TCard card = CardWithBlock4(block);
    for (std::uint8_t size = 1; size <= 16; ++size) {
      for (std::uint8_t offset : {0, 3}) {
        for (std::uint8_t lbs : {0, 1}) {
          for (std::uint8_t mode : {0, 1}) {
            TContentSettings settings;
            settings.Emission = {kTransportKey, 4, offset, size, lbs};
            settings.Mode = mode;
            const std::size_t taken = std::min<std::size_t>(size, kMaxEmissionSize);
            const std::size_t end = std::min<std::size_t>(offset + taken, block.size());
            Bytes want(block.begin() + offset, block.begin() + static_cast<std::ptrdiff_t>(end));
            if (lbs == 1)
              std::reverse(want.begin(), want.end());
            SCOPED_TRACE("first " + std::to_string(block[0]) + " size " + std::to_string(size) +
                         " offset " + std::to_string(offset) + " lbs " + std::to_string(lbs) +
                         " mode " + std::to_string(mode));
            const TReportedCard fromShort =
                ReportedCard(ShortAnswer(EncodeKirenCard(card, settings)), 5);
            EXPECT_EQ(fromShort.Kind, TKind::Code);
            EXPECT_EQ(Normal(fromShort.Code), Normal(BytesToHex(want)));
            const TReportedCard fromExtended =
                ReportedCard(ExtendedAnswer(EncodeKirenCardEx(card, settings)));
            EXPECT_EQ(fromExtended.Kind, TKind::Code);
            EXPECT_EQ(Normal(fromExtended.Code), Normal(BytesToHex(want)));
          }
        }
      }
    }
  }
}

// User data of every length the reader keeps goes out in the universal record and comes back
// byte for byte, with the value block flag of its layout.
TEST(CardContentAnswers, UniversalRecordsDecodeToTheUserData) {
  for (const TCardLayout& layout : CardLayouts()) {
    if (layout.Report != TReportKind::Code)
      continue;
    for (std::size_t length = 1; length <= kMaxUserData; ++length) {
      TIssuedLayout issued;
      issued.Layout = layout.Layout;
      for (std::size_t i = 0; i < length; ++i)
        issued.UserData.push_back(static_cast<std::uint8_t>(0xA1 + i));
      TCard card = NewClassic1K();
      const auto blocks = issued.Encode();
      for (int i = 0; i < 3; ++i)
        card.SetRawBlock(kLayoutBlock + i, blocks[static_cast<std::size_t>(i)]);
      TContentSettings settings;
      settings.Keys = {kTransportKey};
      SCOPED_TRACE("layout " + std::to_string(layout.Layout) + " length " + std::to_string(length));
      const TKirenCard record = ShortAnswer(EncodeKirenCard(card, settings));
      ASSERT_EQ(record.CardType(), TCardType::Universal);
      const TUniversalCode universal = record.UniversalCode();
      EXPECT_EQ(universal.Code, issued.UserData);
      EXPECT_EQ(universal.HasValue(), layout.HasValue);
      EXPECT_FALSE(universal.Error());
    }
  }
}

// Every issued layout is reported as the layout table says, in both answers: the kind of report,
// the value block, and for the layouts reported by their numbers the emitent, the emission and
// the same code text.
TEST(CardContentAnswers, IssuedLayoutsAreReportedAsTheTableSays) {
  for (const TCardLayout& layout : CardLayouts()) {
    SCOPED_TRACE(layout.Caption);
    const TCard card = IssuedClassic1K(layout.Layout);
    TContentSettings settings;
    settings.Keys = {kTransportKey};
    const TReportedCard answers[] = {
        ReportedCard(ShortAnswer(EncodeKirenCard(card, settings)), 5),
        ReportedCard(ExtendedAnswer(EncodeKirenCardEx(card, settings))),
    };
    for (const TReportedCard& reported : answers) {
      EXPECT_EQ(reported.Kind, layout.Report);
      EXPECT_EQ(reported.HasValue, layout.HasValue);
      if (layout.Report == TReportKind::Code) {
        EXPECT_EQ(Normal(reported.Code), Normal(BytesToHex(PresetUserData())));
      } else {
        EXPECT_EQ(reported.Emitent, kPresetEmitent);
        EXPECT_EQ(reported.Emission, kPresetEmission);
        EXPECT_EQ(reported.Code, answers[0].Code);  // the same code in both answers
      }
    }
  }
}

// A code the reader cannot read comes back as its error number in both answers.
TEST(CardContentAnswers, ReadErrorsCarryTheReadersNumber) {
  const struct {
    const char* Name;
    TCard Card;
    std::uint8_t BlockNo;
    int ErrorNo;
  } cases[] = {
      {"block beyond the card", TCard::Make(TCardKind::Mini), 40, 1},
      {"sector with other keys", WrittenClassic1K(), kWrittenCodeBlock, 2},
  };
  for (const auto& c : cases) {
    TContentSettings settings;
    settings.Emission.BlockNo = c.BlockNo;
    const TReportedCard fromShort = ReportedCard(ShortAnswer(EncodeKirenCard(c.Card, settings)), 5);
    EXPECT_EQ(fromShort.Kind, TKind::Error) << c.Name;
    EXPECT_EQ(fromShort.ErrorNo, c.ErrorNo) << c.Name;
    const TReportedCard fromExtended =
        ReportedCard(ExtendedAnswer(EncodeKirenCardEx(c.Card, settings)));
    EXPECT_EQ(fromExtended.Kind, TKind::Error) << c.Name;
    EXPECT_EQ(fromExtended.ErrorNo, c.ErrorNo) << c.Name;
  }
}

}  // namespace
}  // namespace kiren::sim
