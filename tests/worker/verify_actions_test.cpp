// Checked card operations through the worker against the virtual reader on a pseudo-terminal.

#include "worker/verify_actions.h"

#include <gmock/gmock.h>

#include "operator/check_texts.h"
#include "protocol/card_layouts.h"
#include "sim/card.h"
#include "worker_fixture.h"

namespace kiren::test {
namespace {

using testing::HasSubstr;
using O = TCheckOutcome;

// The check's findings as the operator reads them.
std::string Text(const TCheckResult& ACheck) {
  return op::CheckMessage(ACheck);
}

constexpr TKey kTransport = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const TKey kNewKeyA = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
const TKey kNewKeyB = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
const TKey kOtherKey = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
// Card code 300.
const Bytes kCode = {0x00, 0x00, 0x00, 0x01, 0x2C};

TKeyList NewKeys(const TKey& AOldKeyB = kTransport) {
  return {AOldKeyB, kNewKeyA, kNewKeyB};
}

// What the completion callback of a checked card-code write saw.
// An issue of emitent 100, emission 7 with the factory key FF..FF.
TIssueRequest Issue(int ALayout, Bytes AUserData = {}) {
  return {.Layout = ALayout, .Emitent = 100, .Emission = 7, .UserData = std::move(AUserData)};
}

struct TWriteSeen {
  int ErrCode = -1;
  TBlock BlockData{};
  TCheckResult Check, ReadBack, Emitted;
  std::optional<TReportedCard> Reported;
  std::optional<TEmissionView> Emission;
};

struct TSeen {
  int ErrCode = -1;
  TCheckResult Check;
  std::optional<TReportedCard> Reported;
};

class TVerifyTest : public TWorkerTest {
 protected:
  // Starts the worker with this card in the field; waits until the card is shown.
  void StartWith(const sim::TCard& ACard) {
    Firmware.PutCard(ACard);
    Start();
    ASSERT_TRUE(
        RunUntil([this] { return !View.Cards.empty() && View.Cards.back().status.CardPresent(); }));
  }

  // Queues the action and runs the loop until its callback ran; AInspect runs inside it.
  template <class T>
  void Run(std::unique_ptr<T> AAction, const std::function<void(T&)>& AInspect) {
    bool done = false;
    AAction->SetOnDone([&](TThAction& A) {
      AInspect(static_cast<T&>(A));
      done = true;
    });
    Th->Exec(std::move(AAction));
    ASSERT_TRUE(RunUntil([&] { return done; }));
  }

  int WriteParams(const TPercoPars& APars) {
    int result = -1;
    Run<TAcPercoStt>(std::make_unique<TAcPercoStt>(APars, nullptr),
                     [&](TAcPercoStt& A) { result = A.ErrCode(); });
    return result;
  }

  TWriteSeen WriteCode(const TKeyList& AKeys = NewKeys(),
                       std::optional<TPercoPars> AKnown = std::nullopt) {
    TWriteSeen seen;
    Run<TAcWriteCardCodeChecked>(
        std::make_unique<TAcWriteCardCodeChecked>(4, 0, kCode, AKeys, nullptr, AKnown),
        [&](TAcWriteCardCodeChecked& A) {
          seen = {A.ErrCode(), A.BlockData(), A.Check(),   A.ReadBack(),
                  A.Emitted(), A.Reported(),  A.Emission()};
        });
    return seen;
  }

  template <class T>
  TSeen RunChecked(std::unique_ptr<T> AAction) {
    TSeen seen;
    Run<T>(std::move(AAction), [&](T& A) { seen = {A.ErrCode(), A.Check(), A.Reported()}; });
    return seen;
  }

  // The card text of the next ShowCardInfo.
  std::string NextCardText() {
    EXPECT_TRUE(WaitCards(1));
    return View.Cards.back().desc;
  }
};

TEST_F(TVerifyTest, NormalWriteVerifiesAndTheCardPanelShowsTheNewCode) {
  StartWith(sim::NewClassic1K());
  ASSERT_THAT(View.Cards.back().desc, HasSubstr("0000000000"));
  const TPercoPars pars{kNewKeyA, 4, 0, 5, 0};
  ASSERT_EQ(WriteParams(pars), kResOk);
  EXPECT_EQ(Th->LastPercoPars(), pars);
  Firmware.ClearHistory();

  const TWriteSeen seen = WriteCode();
  EXPECT_EQ(seen.ErrCode, kResOk);
  EXPECT_EQ(seen.BlockData[6], 0x78);  // the action still leaves the trailer in its data
  EXPECT_EQ(seen.Check.Outcome, O::Verified) << Text(seen.Check);
  EXPECT_EQ(seen.ReadBack.Outcome, O::Verified);
  EXPECT_EQ(Text(seen.Emitted), "Считыватель сообщает код 300 (0x000000012C) — записанный код");
  ASSERT_TRUE(seen.Reported);
  EXPECT_EQ(seen.Reported->Code, "000000012C");
  ASSERT_TRUE(seen.Emission);
  EXPECT_EQ(seen.Emission->Source, TEmissionView::TSource::ReaderConfig);
  EXPECT_EQ(seen.Emission->Key, kNewKeyA);  // the configuration has none: the written one

  // The card's identity before each write and after the last, the two writes, then the
  // read-back with the new key A, the configuration, the content.
  const std::vector<std::uint8_t> expected = {
      kCmdGetCardType, kCmdLoadKey,     kCmdWriteBlock,  kCmdGetCardType, kCmdLoadKey,
      kCmdWriteBlock,  kCmdGetCardType, kCmdLoadKey,     kCmdReadBlock,   kCmdLoadKey,
      kCmdReadBlock,   kCmdGetConfig,   kCmdGetKirenCard};
  std::vector<std::uint8_t> commands = CommandsOf(Firmware);
  std::erase(commands, kCmdGetStatus);  // card polls around the action
  commands.resize(std::min(commands.size(), expected.size()));
  EXPECT_EQ(commands, expected);
  const auto reads = RequestsOf(Firmware, kCmdReadBlock);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], (Bytes{kCmdReadBlock, 4, kKeyTypeA}));
  EXPECT_EQ(reads[1], (Bytes{kCmdReadBlock, 7, kKeyTypeA}));

  EXPECT_THAT(NextCardText(), HasSubstr("000000012C"));
}

// The reader reads the card by emission parameters that do not meet the code as written.
TEST_F(TVerifyTest, EmissionParametersThatMissTheCode) {
  StartWith(sim::NewClassic1K());
  const struct {
    const char* Name;
    TPercoPars Pars;
    O Outcome;
    std::string Reason;
  } cases[] = {
      {"another block",
       {kNewKeyA, 5, 0, 5, 0},
       O::ReaderReportsOther,
       "Считыватель читает код из блока 5, а код записан в блок 4"},
      {"another offset",
       {kNewKeyA, 4, 2, 5, 0},
       O::ReaderReportsOther,
       "Считыватель читает код со смещения 2, а код записан со смещения 0"},
      {"fewer bytes",
       {kNewKeyA, 4, 0, 3, 0},
       O::ReaderReportsOther,
       "Считыватель читает только 3 байта кода, а записано 5 байт"},
      {"other byte order",
       {kNewKeyA, 4, 0, 5, 1},
       O::ReaderReportsOther,
       "Считыватель читает байты кода в обратном порядке"},
      {"another key",
       {kOtherKey, 4, 0, 5, 0},
       O::ReaderCannotRead,
       "Считыватель не может пройти аутентификацию: его ключ эмиссии не совпадает с новым ключом "
       "A карты"},
  };
  for (const auto& c : cases) {
    Firmware.PutCard(sim::NewClassic1K());
    ASSERT_EQ(WriteParams(c.Pars), kResOk) << c.Name;
    const TWriteSeen seen = WriteCode();
    EXPECT_EQ(seen.ErrCode, kResOk) << c.Name;
    EXPECT_EQ(seen.ReadBack.Outcome, O::Verified) << c.Name;
    EXPECT_EQ(seen.Check.Outcome, c.Outcome) << c.Name << ": " << Text(seen.Check);
    EXPECT_THAT(Text(seen.Check), HasSubstr(c.Reason)) << c.Name;
  }
}

// Parameters changed behind the tool's back: the reader's configuration tells the block, and
// the card panel follows what the reader now reports.
TEST_F(TVerifyTest, ConfigurationOutweighsTheParametersLastWritten) {
  StartWith(sim::NewClassic1K());
  ASSERT_EQ(WriteParams({kNewKeyA, 4, 0, 5, 0}), kResOk);
  sim::TEmissionParams elsewhere;
  elsewhere.Key = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  elsewhere.BlockNo = 6;
  Firmware.SetEmissionParams(elsewhere);
  const TWriteSeen seen = WriteCode();
  EXPECT_EQ(seen.Check.Outcome, O::ReaderReportsOther);
  EXPECT_THAT(Text(seen.Check), HasSubstr("из блока 6"));
  EXPECT_THAT(Text(seen.Check), HasSubstr("(из конфигурации считывателя)"));
  EXPECT_THAT(NextCardText(), HasSubstr("0000000000"));
}

// A reader before version 4 is polled with 0x50 and has no configuration: the parameters this
// worker wrote, or those the caller knows, tell where the reader reads.
TEST_F(TVerifyTest, OlderReaderIsCheckedWithTheShortRecord) {
  Firmware.SetVersion("Kiren-M1 v3.1");
  const TPercoPars pars{kNewKeyA, 4, 0, 5, 0};
  StartWith(sim::NewClassic1K());

  // Neither written nor known: the reader's own parameters (transport key) fail, no reason.
  TWriteSeen seen = WriteCode();
  EXPECT_EQ(seen.Check.Outcome, O::ReaderCannotRead) << Text(seen.Check);
  EXPECT_THAT(Text(seen.Check), HasSubstr("Ключ эмиссии считывателя программе неизвестен"));
  EXPECT_FALSE(seen.Emission);

  // Known to the caller (for example from the saved settings).
  Firmware.PutCard(sim::NewClassic1K());
  sim::TEmissionParams reader;
  reader.Key = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  Firmware.SetEmissionParams(reader);
  seen = WriteCode(NewKeys(), pars);
  EXPECT_EQ(seen.Check.Outcome, O::Verified) << Text(seen.Check);
  ASSERT_TRUE(seen.Emission);
  EXPECT_EQ(seen.Emission->Source, TEmissionView::TSource::LastWritten);

  // Written in this run, reversed.
  Firmware.PutCard(sim::NewClassic1K());
  ASSERT_EQ(WriteParams({kNewKeyA, 4, 0, 5, 1}), kResOk);
  Firmware.ClearHistory();
  seen = WriteCode(NewKeys(), pars);
  EXPECT_EQ(seen.Check.Outcome, O::ReaderReportsOther) << Text(seen.Check);
  EXPECT_THAT(Text(seen.Check), HasSubstr("в обратном порядке"));
  EXPECT_TRUE(RequestsOf(Firmware, kCmdGetKirenCard).empty());
  EXPECT_TRUE(RequestsOf(Firmware, kCmdGetConfig).empty());
  EXPECT_EQ(RequestsOf(Firmware, kCmdReadKirenCard).size(), 1u);
}

// Writes the reader acknowledges but does not store (wholly or in part), and a reader whose
// emission settings did not take.
TEST_F(TVerifyTest, ReaderFaultsGiveTheirOwnOutcome) {
  StartWith(sim::NewClassic1K());
  ASSERT_EQ(WriteParams({kNewKeyA, 4, 0, 5, 0}), kResOk);
  sim::TFaults codeBlockOnly;
  codeBlockOnly.Count = 1;
  codeBlockOnly.OnlyCmd = kCmdWriteBlock;
  const auto faults = [&](auto ASet) {
    sim::TFaults f = codeBlockOnly;
    ASet(f);
    return f;
  };
  const struct {
    const char* Name;
    sim::TFaults Faults;
    O Outcome;
    std::string Line;
  } cases[] = {
      {"code block not stored", faults([](sim::TFaults& f) { f.WriteNotStored = true; }),
       O::ReadBackDiffers,
       "Блок 4 после записи: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00, ожидалось: 00 00 "
       "00 01 2C 00 00 00 00 00 00 00 00 00 00 00 (различаются байты 3–4)"},
      {"code block stored in part", faults([](sim::TFaults& f) { f.WritePartial = 4; }),
       O::ReadBackDiffers, "(различается байт 4)"},
      {"trailer not stored", faults([](sim::TFaults& f) {
         f.WriteNotStored = true;
         f.Count = -1;
       }),
       O::ReadBackDiffers,
       "Сектор 1 не открывается новым ключом A (Ошибка аутентификации): ключи сектора не "
       "записаны"},
      {"reader reads another block than it reports", faults([](sim::TFaults& f) {
         f = {};
         f.EmissionBlock = 5;
       }),
       O::ReaderReportsOther, "Ответ считывателя не следует из известных параметров эмиссии"},
      {"reader reads with another key than was written", faults([](sim::TFaults& f) {
         f = {};
         f.EmissionKey = sim::TKey6{0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
       }),
       O::ReaderCannotRead, "возможно, считыватель не принял параметры эмиссии"},
  };
  for (const auto& c : cases) {
    Firmware.PutCard(sim::NewClassic1K());
    Firmware.SetFaults(c.Faults);
    const TWriteSeen seen = WriteCode();
    Firmware.SetFaults({});
    EXPECT_EQ(seen.ErrCode, kResOk) << c.Name;  // the reader acknowledged both writes
    EXPECT_EQ(seen.Check.Outcome, c.Outcome) << c.Name << ": " << Text(seen.Check);
    EXPECT_THAT(Text(seen.Check), HasSubstr(c.Line)) << c.Name;
    // A card that did not keep the write is named as the cause, never the parameters.
    if (c.Outcome == O::ReadBackDiffers) {
      EXPECT_THAT(Text(seen.Check), HasSubstr("Карта не сохранила запись")) << c.Name;
      EXPECT_THAT(Text(seen.Check), testing::Not(HasSubstr("не следует"))) << c.Name;
      EXPECT_THAT(Text(seen.Check), testing::Not(HasSubstr("не принял"))) << c.Name;
    }
  }
}

TEST_F(TVerifyTest, FailedWriteIsNotCheckedButTheContentIsRead) {
  StartWith(sim::WrittenClassic1K());
  const TWriteSeen seen = WriteCode(NewKeys(kTransport));  // not the card's key B
  EXPECT_EQ(seen.ErrCode, kResStatusError);
  EXPECT_EQ(seen.Check.Outcome, O::NotChecked);
  EXPECT_THAT(Text(seen.Check), HasSubstr("код 7"));
  EXPECT_TRUE(seen.Reported);
  EXPECT_TRUE(RequestsOf(Firmware, kCmdReadBlock).empty());
}

TEST_F(TVerifyTest, IssueIsCheckedForEveryLayout) {
  StartWith(sim::NewClassic1K());
  for (int layout = 1; layout <= 5; ++layout) {
    Firmware.PutCard(sim::NewClassic1K());
    const TSeen seen = RunChecked(std::make_unique<TAcIssueCardChecked>(
        Issue(layout, {0x01, 0x02, 0x03, 0x04, 0x05}), nullptr));
    EXPECT_EQ(seen.ErrCode, kResOk) << layout;
    EXPECT_EQ(seen.Check.Outcome, O::Verified) << layout << ": " << Text(seen.Check);
    EXPECT_THAT(Text(seen.Check), HasSubstr("«" + CardLayoutCaption(layout) + "»"));
    if (layout >= 4) {
      EXPECT_THAT(Text(seen.Check), HasSubstr("данные 0102030405"));
    }
  }
  EXPECT_THAT(NextCardText(), HasSubstr("=== КОД КАРТЫ ===\r\n0102030405"));
}

// With the emission parameters first, the reader reports the plain code, not the layout.
TEST_F(TVerifyTest, IssueWithEmissionPriorityReportsAnotherCode) {
  StartWith(sim::NewClassic1K());
  Run<TAcSetupEmissionPrior>(std::make_unique<TAcSetupEmissionPrior>(1, nullptr),
                             [](TAcSetupEmissionPrior& A) { EXPECT_EQ(A.ErrCode(), kResOk); });
  const TSeen seen = RunChecked(std::make_unique<TAcIssueCardChecked>(Issue(1), nullptr));
  EXPECT_EQ(seen.ErrCode, kResOk);
  EXPECT_EQ(seen.Check.Outcome, O::ReaderReportsOther);
  EXPECT_THAT(Text(seen.Check),
              HasSubstr("Считыватель сообщает код 0000000000, а карта выпущена в раскладке "
                        "«Сорвел»"));
}

TEST_F(TVerifyTest, ClearIsCheckedAndTheCardPanelLosesTheLayout) {
  StartWith(*sim::MakePreset("sorvel"));
  ASSERT_THAT(View.Cards.back().desc, HasSubstr("СОРВЕЛ"));
  TSeen seen = RunChecked(std::make_unique<TAcClearCardChecked>(nullptr));
  EXPECT_EQ(seen.ErrCode, kResOk);
  EXPECT_EQ(seen.Check.Outcome, O::Verified) << Text(seen.Check);
  EXPECT_THAT(NextCardText(), HasSubstr("=== КОД КАРТЫ ==="));

  seen = RunChecked(std::make_unique<TAcClearCardChecked>(nullptr));  // nothing left to clear
  EXPECT_EQ(seen.ErrCode, kResNothingToDo);
  EXPECT_EQ(seen.Check.Outcome, O::Verified);
}

// ---- The card the operation is bound to --------------------------------------------------------

const Bytes kUidA = {0x11, 0x11, 0x11, 0x11};
const Bytes kUidB = {0x22, 0x22, 0x22, 0x22};

// Every window of a card swap during a checked card-code write: before the first write, between
// the code block and the trailer, between the write and its check, and during the check. A new
// card (UID 22222222) replaces the bound one (11111111) right before the request named.
TEST_F(TVerifyTest, EveryWindowOfACardSwapIsCaught) {
  const struct {
    const char* Name;
    std::uint8_t Cmd;
    int At;
    int ErrCode;
    O Outcome;
    std::string WrittenUid;  // the card the code went to ("" : nothing written)
    bool CodeOnB;            // card B holds the code block afterwards
    int BlockWrites;         // block writes sent
    std::string Says;
  } cases[] = {
      {"identity before the first write", kCmdGetCardType, 1, kResOtherCard, O::NotChecked, "",
       false, 0, "ничего не записано"},
      {"identity to the first write", kCmdLoadKey, 1, kResOtherCard, O::OtherCard, "22222222", true,
       1, "Блок с кодом записан на карту UID 22222222 (он прочитан с неё)"},
      {"code block to trailer, seen by the identity", kCmdGetCardType, 2, kResOtherCard,
       O::OtherCard, "11111111", false, 1, "Блок с кодом записан на карту UID 11111111"},
      {"code block to trailer, after the identity", kCmdLoadKey, 2, kResOk, O::OtherCard,
       "11111111", false, 2, "Новые ключи сектора записаны на карту UID 22222222"},
      {"write to check", kCmdGetCardType, 3, kResOk, O::OtherCard, "11111111", false, 2,
       "Код и новые ключи записаны на карту UID 11111111"},
      {"during the read-back", kCmdReadBlock, 1, kResOk, O::OtherCard, "11111111", false, 2,
       "При проверке считыватель читает карту UID 22222222"},
      {"during the content read", kCmdGetKirenCard, 1, kResOk, O::OtherCard, "11111111", false, 2,
       "При проверке считыватель читает карту UID 22222222"},
  };
  StartWith(sim::NewClassic1K(kUidA));
  ASSERT_EQ(WriteParams({kNewKeyA, 4, 0, 5, 0}), kResOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Firmware.PutCard(sim::NewClassic1K(kUidA));
    Firmware.ClearHistory();
    Firmware.SwapCardAt(c.Cmd, c.At, kUidB);
    auto action = std::make_unique<TAcWriteCardCodeChecked>(4, 0, kCode, NewKeys(), nullptr);
    action->BindTo("11111111");
    Run<TAcWriteCardCodeChecked>(std::move(action), [&](TAcWriteCardCodeChecked& A) {
      EXPECT_EQ(A.ErrCode(), c.ErrCode);
      EXPECT_EQ(A.Check().Outcome, c.Outcome) << Text(A.Check());
      EXPECT_EQ(A.Binding().WrittenUid, c.WrittenUid);
      EXPECT_EQ(A.Binding().OtherUid, "22222222");
      EXPECT_THAT(op::FindingsText(A.Binding().Findings), HasSubstr(c.Says));
      EXPECT_FALSE(A.Check().Verified());
    });
    EXPECT_EQ(RequestsOf(Firmware, kCmdWriteBlock).size(), static_cast<std::size_t>(c.BlockWrites));
    const auto b = Firmware.Card();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->UID(), kUidB);
    EXPECT_EQ(b->RawBlock(4)[4] == 0x2C, c.CodeOnB);
  }
}

// The reader named another card at the end of the check: the worker's card panel shows it.
TEST_F(TVerifyTest, TheCardPanelFollowsTheCardTheCheckFound) {
  StartWith(sim::NewClassic1K(kUidA));
  Firmware.SwapCardAt(kCmdLoadKey, 1, kUidB);
  auto action = std::make_unique<TAcWriteCardCodeChecked>(4, 0, kCode, NewKeys(), nullptr);
  action->BindTo("11111111");
  Run<TAcWriteCardCodeChecked>(std::move(action), [](TAcWriteCardCodeChecked&) {});
  ASSERT_TRUE(RunUntil([this] { return View.Cards.back().UIDStr() == "22222222"; }));
}

// An older reader answers 0x50, which names no card: the identity after the content read does.
TEST_F(TVerifyTest, ASwapIsCaughtWithTheShortRecordToo) {
  Firmware.SetVersion("Kiren-M1 v3.1");
  StartWith(sim::NewClassic1K(kUidA));
  Firmware.SwapCardAt(kCmdReadKirenCard, 1, kUidB);
  auto action = std::make_unique<TAcWriteCardCodeChecked>(4, 0, kCode, NewKeys(), nullptr,
                                                          TPercoPars{kNewKeyA, 4, 0, 5, 0});
  action->BindTo("11111111");
  Run<TAcWriteCardCodeChecked>(std::move(action), [](TAcWriteCardCodeChecked& A) {
    EXPECT_EQ(A.Check().Outcome, O::OtherCard) << Text(A.Check());
    EXPECT_EQ(A.Binding().WrittenUid, "11111111");
  });
}

// Issue and clear stop before their first write when another card is in the field, and name a
// card that came during their check.
TEST_F(TVerifyTest, IssueAndClearAreBoundToTheirCard) {
  StartWith(sim::NewClassic1K(kUidA));
  const auto issue = [] {
    auto action = std::make_unique<TAcIssueCardChecked>(Issue(1), nullptr);
    action->BindTo("11111111");
    return action;
  };
  const auto clear = [] {
    auto action = std::make_unique<TAcClearCardChecked>(nullptr);
    action->BindTo("11111111");
    return action;
  };
  Firmware.SwapCardAt(kCmdGetCardType, 1, kUidB);
  Run<TAcIssueCardChecked>(issue(), [](TAcIssueCardChecked& A) {
    EXPECT_EQ(A.ErrCode(), kResOtherCard);
    EXPECT_TRUE(A.Binding().StoppedBeforeWrite);
  });
  EXPECT_TRUE(RequestsOf(Firmware, kCmdIssueCard).empty());
  EXPECT_TRUE(RequestsOf(Firmware, kCmdClearCard).empty());

  // Issued on B (it came before the issue command), which the content answer names.
  Firmware.PutCard(sim::NewClassic1K(kUidA));
  Firmware.SwapCardAt(kCmdIssueCard, 1, kUidB);
  Run<TAcIssueCardChecked>(issue(), [](TAcIssueCardChecked& A) {
    EXPECT_EQ(A.Check().Outcome, O::OtherCard) << Text(A.Check());
    EXPECT_EQ(A.Binding().WrittenUid, "22222222");
  });

  Firmware.PutCard(sim::NewClassic1K(kUidA));
  Firmware.SwapCardAt(kCmdGetKirenCard, 1, kUidB);
  Run<TAcClearCardChecked>(clear(), [](TAcClearCardChecked& A) {
    EXPECT_EQ(A.Check().Outcome, O::OtherCard) << Text(A.Check());
    EXPECT_EQ(A.Binding().WrittenUid, "11111111");
  });
}

// After an emission-parameter write the card content is read under the new parameters.
TEST_F(TVerifyTest, EmissionWriteReadsTheCardAgain) {
  StartWith(*sim::MakePreset("sorvel", kUidA));
  Firmware.ClearHistory();
  Run<TAcPercoSttRead>(
      std::make_unique<TAcPercoSttRead>(TPercoPars{kTransport, 4, 0, 5, 0}, nullptr),
      [](TAcPercoSttRead& A) {
        EXPECT_EQ(A.ErrCode(), kResOk);
        EXPECT_TRUE(A.Reported());
      });
  EXPECT_EQ(RequestsOf(Firmware, kCmdGetKirenCard).size(), 1u);
}

}  // namespace
}  // namespace kiren::test
