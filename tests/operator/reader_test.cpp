// The wording of the reader's mode, priority and clear answers, the configuration in named
// fields, and the firmware capabilities.
#include <gtest/gtest.h>

#include "operator/reader.h"
#include "operator/texts.h"

namespace kiren::op {
namespace {

// The mode texts are written out here rather than taken from texts.h, so the test pins the exact
// wording the operator sees.
const std::string kUniversalOn = "Режим работы \"Универсальная команда\" включен";
const std::string kUniversalOff = "Режим работы \"Универсальная команда\" отключен";
const std::string kPriorOn = "Приоритет параметрам эмиссии";
const std::string kPriorOff = "Параметры эмиссии не приоритетны";

// With a query and answer 0x55, the universal mode reads as off but emission priority reads as on,
// so the two kinds judge the same answer byte differently.
TEST(OperatorReader, ModeOutcomes) {
  const struct {
    TModeKind Kind;
    int ErrCode;
    std::uint8_t Mode, Answer;
    bool Ok;
    std::string Text;
    std::optional<bool> On;
    // The tag is what the switch item holds; a failed command (Ok false) leaves it as it was, for
    // example error 3 on a query keeps tag 1.
    int TagBefore, TagAfter;
  } cases[] = {
      {TModeKind::Universal, 0, kModeQuery, 0, true, kUniversalOff, false, 1, 0},
      {TModeKind::Universal, 0, kModeQuery, 0x55, true, kUniversalOff, false, 1, 0},
      {TModeKind::Universal, 0, kModeQuery, 1, true, kUniversalOn, true, 0, 1},
      {TModeKind::Universal, 0, kModeQuery, 7, true, kUniversalOn, true, 0, 1},
      {TModeKind::EmissionPrior, 0, kModeQuery, 0x55, true, kPriorOn, true, 0, 1},
      {TModeKind::EmissionPrior, 0, kModeQuery, 0, true, kPriorOff, false, 1, 0},
      // Any byte from the query upwards only asks (the switch item sends (1 - tag) mod 256).
      {TModeKind::Universal, 0, 172, 0x55, true, kUniversalOff, false, 0x55, 0},
      {TModeKind::Universal, 0, kModeOn, 1, true, kMsgOk, true, 0, 1},
      {TModeKind::EmissionPrior, 0, kModeOff, 0, true, kMsgOk, false, 1, 0},
      {TModeKind::Universal, 0, kModeOn, 0, false, kMsgNotDone, std::nullopt, 0, 0},
      {TModeKind::Universal, 3, kModeQuery, 1, false, kMsgNotDone, std::nullopt, 1, 1},
      {TModeKind::EmissionPrior, 2, kModeOn, 1, false, kMsgNotDone, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text + " mode " + std::to_string(c.Mode) + " answer " +
                 std::to_string(c.Answer));
    // The outcome, not the raw answer, goes on to ModeTagAfter with the previous tag, so the tag
    // follows what ModeOutcome decided.
    const TModeOutcome outcome = ModeOutcome(c.Kind, c.ErrCode, c.Mode, c.Answer);
    EXPECT_EQ(outcome.Ok, c.Ok);
    EXPECT_EQ(outcome.Text, c.Text);
    EXPECT_EQ(outcome.On, c.On);
    EXPECT_EQ(ModeTagAfter(outcome, c.Mode, c.TagBefore), c.TagAfter);
  }
}

// Nothing to clear counts as a failure with its own text, while a timeout gets the general
// not-done text.
TEST(OperatorReader, ClearOutcomes) {
  EXPECT_EQ(ClearOutcome(0).Text, kMsgOk);
  EXPECT_TRUE(ClearOutcome(0).Ok);
  EXPECT_EQ(ClearOutcome(kResNothingToDo).Text, kMsgNothingToClear);
  EXPECT_FALSE(ClearOutcome(kResNothingToDo).Ok);
  EXPECT_EQ(ClearOutcome(kResTimeout).Text, kMsgNotDone);
}

// Entries are keyed by number, each holding a list of texts; key 33 is not read into any field,
// and ConfigKeyName gives it an empty name.
TEST(OperatorReader, ConfigInNamedFields) {
  const TReaderConfig full =
      DecodeConfig({{81, {"12", "0", "4", "256"}}, {82, {"1"}}, {168, {"0"}}, {33, {"x"}}});
  EXPECT_EQ(full.BlockNo, "12");
  EXPECT_EQ(full.Offset, "0");
  EXPECT_EQ(full.Size, "4");
  // The fourth value of entry 81 is 256, whose low 8 bits are 0, so reverse order is off; "1"
  // turns it on below.
  EXPECT_EQ(full.ReverseOrder, false);  // only the low 8 bits count
  EXPECT_EQ(full.Mode, 1);
  EXPECT_EQ(full.EmissionPrior, 0);

  // Short or unreadable entries leave the rest unknown.
  const TReaderConfig partial = DecodeConfig({{81, {"5", "x"}}, {82, {}}, {168, {"on"}}});
  EXPECT_EQ(partial.BlockNo, "5");
  EXPECT_EQ(partial.Offset, "x");
  EXPECT_EQ(partial.Size, std::nullopt);
  EXPECT_EQ(partial.ReverseOrder, std::nullopt);
  EXPECT_EQ(partial.Mode, std::nullopt);
  EXPECT_EQ(partial.EmissionPrior, std::nullopt);
  EXPECT_EQ(DecodeConfig({{81, {"1", "2", "3", "1"}}}).ReverseOrder, true);

  EXPECT_EQ(ConfigKeyName(82), "универсальный режим");
  EXPECT_EQ(ConfigKeyName(33), "");
}

}  // namespace
}  // namespace kiren::op
