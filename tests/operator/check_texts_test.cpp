// The operator's words for the checks' findings: the exact lines and advice of each check.
#include "operator/check_texts.h"
#include "tests/protocol/written_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kiren {
namespace {

using namespace test;

using op::CheckAdvice;
using op::CheckMessage;
using op::CodeForOperator;
using TKind = TReportedCard::TKind;

// Both kinds of read-back difference must end with exactly this advice, so it is written once and
// compared whole.
const char* const kRewriteAdvice =
    "положите карту на считыватель и запишите код снова; если карта опять не сохранит запись, "
    "возьмите другую карту";

using testing::HasSubstr;
using O = TCheckOutcome;

// Differs from kKeyA. An emission view holding it stands for a reader whose emission key is not
// the card's new key A.
const TKey kOtherKey = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36};

// A check that could not run gives NotChecked, and its message names the result code it was given,
// here 7.
TEST(CheckOutcome, NotCheckedAfterNamesTheResultCode) {
  EXPECT_EQ(NotCheckedAfter(7).Outcome, O::NotChecked);
  EXPECT_THAT(CheckMessage(NotCheckedAfter(7)), HasSubstr("код 7"));
}

TEST(CompareReadBack, ExactMessagesOfTheTwoDifferences) {
  // Written() keeps code 300 in block 4: the expected text shows bytes 3–4 as 01 2C and every
  // other byte zero.
  TBlock partial = Written().Block;
  // Zeroing bytes 3 and 4 leaves an all-zero read-back. Two adjacent differing bytes are reported
  // as the range 3–4.
  partial[3] = partial[4] = 0x00;  // only the first three bytes stored
  const TCheckResult block = CompareReadBack(Written(), Read(partial), Read(kGoodTrailer));
  EXPECT_EQ(block.Outcome, O::ReadBackDiffers);
  EXPECT_EQ(CheckMessage(block),
            "Карта не сохранила запись: считыватель подтвердил её, а карта хранит "
            "другое\n"
            "Блок 4 после записи: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00, "
            "ожидалось: 00 00 00 01 2C 00 00 00 00 00 00 00 00 00 00 00 "
            "(различаются байты 3–4)");
  EXPECT_EQ(CheckAdvice(block), kRewriteAdvice);
  // The block reads back as written, but the trailer's access bytes 6–9 return FF 07 80 69 instead
  // of kGoodTrailer's 78 77 88 00. The message therefore names sector 1, block 7 and only those
  // four bytes.
  const TCheckResult trailer = CompareReadBack(Written(), Read(Written().Block),
                                               Read(TrailerWithAccess({0xFF, 0x07, 0x80, 0x69})));
  EXPECT_EQ(trailer.Outcome, O::ReadBackDiffers);
  EXPECT_EQ(CheckMessage(trailer),
            "Карта не сохранила запись: считыватель подтвердил её, а карта хранит "
            "другое\n"
            "Байты доступа (6–9) трейлера сектора 1 (блок 7) после записи: "
            "FF 07 80 69, ожидалось: 78 77 88 00");
  EXPECT_EQ(CheckAdvice(trailer), kRewriteAdvice);
}

// Each case pairs a block-4 read and a trailer read with the expected outcome and the lines its
// message must contain. The count of those lines also sets the message's length.
TEST(CompareReadBack, OutcomeOfEveryKindOfAnswer) {
  TBlock oneByteOff = Written().Block;
  // Only the last byte differs, which gives the singular form "байт 15" instead of a range.
  oneByteOff[15] = 0x01;
  const TBlock zero{};
  const struct {
    const char* Name;
    TBlockRead Code, Trailer;
    O Outcome;
    std::vector<std::string> Lines;
  } cases[] = {
      {.Name = "as written",
       .Code = Read(Written().Block),
       .Trailer = Read(kGoodTrailer),
       .Outcome = O::Verified,
       .Lines = {"Блок 4 и трейлер сектора 1 (блок 7) прочитаны новым ключом A: записанное на "
                 "месте"}},
      {.Name = "byte 9 not stored",
       .Code = Read(Written().Block),
       .Trailer = Read(TrailerWithAccess({0x78, 0x77, 0x88, 0x69})),
       .Outcome = O::ReadBackDiffers,
       .Lines = {"78 77 88 69, ожидалось: 78 77 88 00"}},
      {.Name = "one byte",
       .Code = Read(oneByteOff),
       .Trailer = Read(kGoodTrailer),
       .Outcome = O::ReadBackDiffers,
       .Lines = {"(различается байт 15)"}},
      {.Name = "new key A does not open the sector",
       .Code = Read(zero, kResStatusError, 0x0002),
       .Trailer = Read(zero, kResStatusError, 0x0002),
       .Outcome = O::ReadBackDiffers,
       .Lines = {"Сектор 1 не открывается новым ключом A (Ошибка аутентификации): ключи сектора "
                 "не записаны"}},
      {.Name = "status word without the executed bit",
       .Code = Read(zero, kResOk, 0x0000),
       .Trailer = Read(kGoodTrailer),
       .Outcome = O::ReaderCannotRead,
       .Lines = {"Считыватель не смог прочитать блок 4: Команда не выполнена"}},
      {.Name = "no answer",
       .Code = Read(zero, kResTimeout),
       .Trailer = Read(zero, kResTimeout),
       .Outcome = O::NotChecked,
       .Lines = {"Блок 4 не прочитан для проверки (ошибка 3)",
                 "Блок 7 не прочитан для проверки (ошибка 3)"}},
      {.Name = "a difference outweighs a failed trailer read",
       .Code = Read(oneByteOff),
       .Trailer = Read(zero, kResTimeout),
       .Outcome = O::ReadBackDiffers,
       .Lines = {"Блок 4 после записи", "Блок 7 не прочитан"}},
  };
  // kResStatusError with status 0x0002 is reported as an authentication failure with the new key
  // A. kResOk with status 0x0000 lacks the executed bit and means the reader could not read.
  // kResTimeout leaves the check NotChecked, printed as error 3, once per block.
  for (const auto& c : cases) {
    // When one read differs and the other fails, ReadBackDiffers outranks NotChecked, yet the
    // failed read still gets its own line.
    const TCheckResult result = CompareReadBack(Written(), c.Code, c.Trailer);
    const std::string message = CheckMessage(result);
    EXPECT_EQ(result.Outcome, c.Outcome) << c.Name << ": " << message;
    for (const std::string& line : c.Lines)
      EXPECT_THAT(message, HasSubstr(line)) << c.Name;
    // A difference is headed by the line that says the card did not keep the write.
    const bool notKept = c.Outcome == O::ReadBackDiffers;
    // Lines are counted as newlines plus one, and a ReadBackDiffers message carries one extra
    // heading line. For example, "byte 9 not stored" expects 1 + 1 = 2 lines, "no answer" expects
    // 2 + 0, and "a difference outweighs a failed trailer read" expects 2 + 1.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n') + 1,
              static_cast<long>(c.Lines.size()) + (notKept ? 1 : 0))
        << c.Name << ": " << message;
    // The "not kept" heading opens the message exactly when the outcome is ReadBackDiffers, and
    // never otherwise.
    EXPECT_EQ(message.rfind("Карта не сохранила запись", 0) == 0, notKept) << c.Name;
  }
}

// ---- The reader's report ---------------------------------------------------------------------

TEmissionView View(std::uint8_t ABlock, std::uint8_t AOffset, std::uint8_t ASize, std::uint8_t ALbs,
                   std::optional<TKey> AKey = kKeyA) {
  // Every view built here claims to be the emission parameters written last. A missing key means
  // the program does not know the reader's emission key.
  return {TEmissionView::TSource::LastWritten, ABlock, AOffset, ASize, ALbs, AKey};
}

// The link answered with kResOk; only what the reader says about the card varies, through its
// kind, its code text and its error number.
TContentRead Reported(TKind AKind, const std::string& ACode, int AErrorNo = 0) {
  TContentRead read{kResOk, {}};
  read.Card.Kind = AKind;
  read.Card.Code = ACode;
  read.Card.ErrorNo = AErrorNo;
  return read;
}

// The written code is 300 (0x000000012C) in five bytes at block 4, offset 0. Each case sets the
// reader's parameters and its report, and the message must name the parameter that explains the
// report. A report that no parameter explains, or one made under unknown parameters, is still
// ReaderReportsOther.
TEST(CompareEmittedCode, SaysWhyTheReaderReportsAnotherCode) {
  const struct {
    const char* Name;
    std::optional<TEmissionView> Emission;
    TContentRead Read;
    O Outcome;
    std::vector<std::string> Lines;
  } cases[] = {
      {"as written",
       View(4, 0, 5, 0),
       Reported(TKind::Code, "000000012C"),
       O::Verified,
       {"Считыватель сообщает код 300 (0x000000012C) — записанный код"}},
      {"without leading zeros", std::nullopt, Reported(TKind::Code, "12C"), O::Verified, {}},
      {"another block",
       View(5, 0, 5, 0),
       Reported(TKind::Code, "0000000000"),
       O::ReaderReportsOther,
       {"Считыватель сообщает код 0 (0x0000000000), ожидался 300 (0x000000012C)",
        "Считыватель читает код из блока 5, а код записан в блок 4",
        "Параметры эмиссии (записанные последними): блок 5, смещение 0, размер 5 байт, порядок "
        "байт прямой"}},
      {"another offset",
       View(4, 2, 5, 0),
       Reported(TKind::Code, "00012C0000"),
       O::ReaderReportsOther,
       {"Считыватель читает код со смещения 2, а код записан со смещения 0"}},
      {"fewer bytes",
       View(4, 0, 3, 0),
       Reported(TKind::Code, "000000"),
       O::ReaderReportsOther,
       {"Считыватель читает только 3 байта кода, а записано 5 байт"}},
      {"more bytes",
       View(4, 0, 6, 0),
       Reported(TKind::Code, "000000012C00"),
       O::ReaderReportsOther,
       {"Считыватель читает 6 байт кода, а записано 5 байт"}},
      {"more bytes than the reader takes",
       View(4, 0, 16, 0),
       Reported(TKind::Code, "000000012C0000000000"),
       O::ReaderReportsOther,
       {"Считыватель читает 10 байт кода, а записано 5 байт"}},
      {"other byte order",
       View(4, 0, 5, 1),
       Reported(TKind::Code, "2C01000000"),
       O::ReaderReportsOther,
       {"Считыватель читает байты кода в обратном порядке"}},
      {"not what the parameters give",
       View(4, 0, 5, 0),
       Reported(TKind::Code, "0000000777"),
       O::ReaderReportsOther,
       {"Ответ считывателя не следует из известных параметров"}},
      {"parameters unknown",
       std::nullopt,
       Reported(TKind::Code, "0000000777"),
       O::ReaderReportsOther,
       {"Параметры эмиссии считывателя неизвестны"}},
      {"other emission key",
       View(4, 0, 5, 0, kOtherKey),
       Reported(TKind::Error, "", 2),
       O::ReaderCannotRead,
       {"Считыватель не может прочитать код карты (ошибка 2)",
        "Считыватель не может пройти аутентификацию: его ключ эмиссии не совпадает с новым "
        "ключом A карты"}},
      {"emission key not known",
       View(4, 0, 5, 0, std::nullopt),
       Reported(TKind::Error, "", 2),
       O::ReaderCannotRead,
       {"Ключ эмиссии считывателя программе неизвестен"}},
      {"the right key, yet no authentication",
       View(4, 0, 5, 0),
       Reported(TKind::Error, "", 2),
       O::ReaderCannotRead,
       {"возможно, считыватель не принял параметры эмиссии"}},
      {"the right key in another sector",
       View(8, 0, 5, 0),
       Reported(TKind::Error, "", 2),
       O::ReaderCannotRead,
       {"Считыватель читает код из блока 8, а код записан в блок 4"}},
      {"an issued layout first",
       View(4, 0, 5, 0),
       Reported(TKind::Sorvel, "x"),
       O::ReaderReportsOther,
       {"Считыватель сообщает раскладку «Сорвел» вместо записанного кода 300 (0x000000012C)"}},
      {"no card",
       View(4, 0, 5, 0),
       Reported(TKind::NoCard, ""),
       O::ReaderCannotRead,
       {"Считыватель не видит карту"}},
      {"no answer",
       View(4, 0, 5, 0),
       TContentRead{kResTimeout, {}},
       O::NotChecked,
       {"Содержимое карты не прочитано для проверки (ошибка 3)"}},
  };
  // "without leading zeros" has no view at all yet verifies, because 12C is the written value.
  // "more bytes than the reader takes" names 10 bytes, because the report carries ten even though
  // the view says 16.
  for (const auto& c : cases) {
    // An authentication error (Error kind, number 2) is judged against the view's key and block.
    // Another key, an unknown key, the right key, and the right key pointing into another sector
    // each give their own reason.
    const TCheckResult result = CompareEmittedCode(Written(), c.Emission, c.Read);
    const std::string message = CheckMessage(result);
    EXPECT_EQ(result.Outcome, c.Outcome) << c.Name << ": " << message;
    for (const std::string& line : c.Lines)
      EXPECT_THAT(message, HasSubstr(line)) << c.Name;
  }
}

// The card did not keep the write: the report is predicted from what the card holds, and the
// parameters are blamed only when that does not explain it.
TEST(CompareEmittedCode, BlamesTheCardWhenItsContentExplainsTheReport) {
  const TBlock zero{};
  TBlock half = Written().Block;
  // With only bytes 0–3 kept, block 4 holds 00 00 00 01 00. A reader following the view reports
  // that as 0000000100.
  half[4] = 0x00;  // the first four bytes stored
  const struct {
    const char* Name;
    std::optional<TEmissionView> Emission;
    TContentRead Read;
    // What the card was found to hold in block 4. It is nullopt where that is not known, as when
    // the new keys were not kept.
    std::optional<TBlock> Held;
    // False when the card did not keep its new keys. The message then blames the keys, not the
    // reader's acceptance of the parameters.
    bool KeysKept;
    // Says must appear in the message and NotSays must not; Advice must appear in the advice. The
    // advice shows where the blame falls: write the code again (the card) versus write the
    // emission parameters for block 4 (the reader).
    std::string Says, NotSays, Advice;
  } cases[] = {
      {"nothing stored", View(4, 0, 5, 0), Reported(TKind::Code, "0000000000"), zero, true,
       "ровно то, что хранит карта", "не следует", "запишите код снова"},
      {"stored in part", View(4, 0, 5, 0), Reported(TKind::Code, "0000000100"), half, true,
       "ровно то, что хранит карта", "не следует", "запишите код снова"},
      {"parameters unknown", std::nullopt, Reported(TKind::Code, "0000000000"), zero, true,
       "Карта хранит не записанный код", "Параметры эмиссии считывателя неизвестны",
       "запишите код снова"},
      {"card content does not explain it", View(4, 0, 5, 0), Reported(TKind::Code, "0000000777"),
       zero, true, "не следует из известных параметров эмиссии", "ровно то",
       "запишите параметры эмиссии для блока 4"},
      {"keys not kept", View(4, 0, 5, 0), Reported(TKind::Error, "", 2), std::nullopt, false,
       "Новые ключи на карте не сохранились", "не принял", "запишите код снова"},
      {"another block", View(5, 0, 5, 0), Reported(TKind::Code, "0000000000"), Written().Block,
       true, "из блока 5", "ровно то", "запишите параметры эмиссии для блока 4"},
      // Parameters may name more bytes than the reader takes: it reports ten at most.
      {"size beyond the reader's limit", View(4, 0, 16, 0),
       Reported(TKind::Code, "00000001000000000000"), half, true, "ровно то, что хранит карта",
       "не следует", "запишите код снова"},
  };
  // With parameters unknown, the held content still shows the card is at fault. With a view size
  // of 16, the prediction is cut to the reader's ten bytes: half's first ten bytes give
  // 00000001000000000000.
  for (const auto& c : cases) {
    const TCheckResult result =
        CompareEmittedCode(Written(), c.Emission, c.Read, c.Held, c.KeysKept);
    EXPECT_THAT(CheckMessage(result), HasSubstr(c.Says)) << c.Name;
    EXPECT_THAT(CheckMessage(result), testing::Not(HasSubstr(c.NotSays))) << c.Name;
    EXPECT_THAT(CheckAdvice(result), HasSubstr(c.Advice)) << c.Name;
  }
}

// Spaces in the hex are dropped while its digit count is kept for the hex part. Twenty hex digits
// give 2^80 − 1, more than 64 bits hold, so the decimal must come from the full width.
TEST(CheckTexts, CodesForTheOperatorAreDecimalWithHexBeside) {
  EXPECT_EQ(CodeForOperator("000000012C"), "300 (0x000000012C)");
  EXPECT_EQ(CodeForOperator("00 00"), "0 (0x0000)");
  EXPECT_EQ(CodeForOperator("FFFFFFFFFFFFFFFFFFFF"),
            "1208925819614629174706175 (0xFFFFFFFFFFFFFFFFFFFF)");
}

// Only the byte order differs from the written layout, so no reason about offset or block, and no
// "unexplained report" line, may appear.
TEST(CompareEmittedCode, ReasonsOnlyForWhatDiffers) {
  const TCheckResult result =
      CompareEmittedCode(Written(), View(4, 0, 5, 1), Reported(TKind::Code, "2C01000000"));
  EXPECT_THAT(CheckMessage(result), testing::Not(HasSubstr("смещения")));
  EXPECT_THAT(CheckMessage(result), testing::Not(HasSubstr("блока")));
  EXPECT_THAT(CheckMessage(result), testing::Not(HasSubstr("не следует")));
}

// ---- Issue and clear -------------------------------------------------------------------------

TContentRead Issued(TKind AKind, bool AHasValue, std::uint32_t AEmitent, std::uint16_t AEmission,
                    const std::string& ACode = "x") {
  // The link answered; only the reported card varies.
  TContentRead read{kResOk, {}};
  read.Card.Kind = AKind;
  read.Card.HasValue = AHasValue;
  read.Card.Code = ACode;
  // Emitent and emission are filled only for layout kinds. For other kinds they keep their
  // defaults, and the arguments passed are ignored.
  if (AKind == TKind::Sorvel || AKind == TKind::Perco) {
    read.Card.Emitent = AEmitent;
    read.Card.Emission = AEmission;
  }
  return read;
}

// By their expected texts, layouts 1 to 5 are «Сорвел», «DEVU» (reported as the Perco kind),
// «Комбинированный» (Sorvel with a value block), «Пользовательский» (a plain code carrying the
// user data) and the user layout with a value block.
TEST(CompareIssued, LayoutNumbersAndUserData) {
  const Bytes userData = {0x01, 0x02, 0x03};
  const struct {
    const char* Name;
    int Layout;
    TContentRead Read;
    O Outcome;
    std::string Line;
  } cases[] = {
      {"sorvel", 1, Issued(TKind::Sorvel, false, 100, 7), O::Verified,
       "Считыватель сообщает раскладку «Сорвел»: эмитент 100 (0x00000064), эмиссия 7 (0x0007)"},
      {"devu", 2, Issued(TKind::Perco, true, 100, 7), O::Verified, "«DEVU»"},
      {"combined", 3, Issued(TKind::Sorvel, true, 100, 7), O::Verified, "«Комбинированный»"},
      {"user", 4, Issued(TKind::Code, false, 0, 0, "010203"), O::Verified,
       "Считыватель сообщает раскладку «Пользовательский»: данные 010203"},
      {"user + value", 5, Issued(TKind::Code, true, 0, 0, "10203"), O::Verified, "данные 10203"},
      {"other emitent", 1, Issued(TKind::Sorvel, false, 5, 7), O::ReaderReportsOther,
       "Эмитент на карте: 5 (0x00000005), выпущено: 100 (0x00000064)"},
      {"other emission", 3, Issued(TKind::Sorvel, true, 100, 8), O::ReaderReportsOther,
       "Эмиссия на карте: 8 (0x0008), выпущено: 7 (0x0007)"},
      {"no value block", 3, Issued(TKind::Sorvel, false, 100, 7), O::ReaderReportsOther,
       "Считыватель сообщает карту без value-блока, а у раскладки «Комбинированный» он есть"},
      {"plain code instead", 2, Issued(TKind::Code, false, 0, 0, "0000000000"),
       O::ReaderReportsOther,
       "Считыватель сообщает код 0000000000, а карта выпущена в раскладке «DEVU»"},
      {"other user data", 4, Issued(TKind::Code, false, 0, 0, "0102"), O::ReaderReportsOther,
       "Пользовательские данные на карте: 0102, выпущено: 010203"},
      {"unreadable", 1, Reported(TKind::Error, "", 3), O::ReaderCannotRead,
       "Считыватель не может прочитать карту (ошибка 3)"},
      {"no answer", 1, TContentRead{kResBadAnswer, {}}, O::NotChecked, "(ошибка 4)"},
  };
  // Every case issues with emitent 100, emission 7 and user data 01 02 03. The "user + value" case
  // reports 10203 and still verifies, so the report is accepted without its leading zero.
  for (const auto& c : cases) {
    TIssueRequest issued;
    issued.Layout = c.Layout;
    issued.Emitent = 100;
    issued.Emission = 7;
    issued.UserData = userData;
    const TCheckResult result = CompareIssued(issued, c.Read);
    // An error reported for the card (number 3) means the reader cannot read it. A kResBadAnswer
    // link result means no check was made, printed as error 4.
    EXPECT_EQ(result.Outcome, c.Outcome) << c.Name << ": " << CheckMessage(result);
    EXPECT_THAT(CheckMessage(result), HasSubstr(c.Line)) << c.Name;
  }
}

// After clearing, only a plain code without a value block verifies. A remaining layout or value
// block is ReaderReportsOther; card errors, a missing card and a failed link map as in the issue
// check.
TEST(CompareCleared, NoLayoutLeft) {
  const struct {
    TContentRead Read;
    O Outcome;
    std::string Line;
  } cases[] = {
      {Issued(TKind::Code, false, 0, 0, "0000000000"), O::Verified,
       "Выпущенной раскладки считыватель больше не сообщает; код карты: 0000000000"},
      {Issued(TKind::Sorvel, false, 100, 7), O::ReaderReportsOther,
       "После очистки считыватель по-прежнему сообщает раскладку «Сорвел»"},
      {Issued(TKind::Code, true, 0, 0, "0102"), O::ReaderReportsOther, "с value-блоком"},
      {Reported(TKind::Error, "", 2), O::ReaderCannotRead, "(ошибка 2)"},
      {Reported(TKind::NoCard, ""), O::ReaderCannotRead, "Считыватель не видит карту"},
      {TContentRead{kResTimeout, {}}, O::NotChecked, "(ошибка 3)"},
  };
  for (const auto& c : cases) {
    const TCheckResult result = CompareCleared(c.Read);
    EXPECT_EQ(result.Outcome, c.Outcome) << CheckMessage(result);
    EXPECT_THAT(CheckMessage(result), HasSubstr(c.Line));
  }
}

}  // namespace
}  // namespace kiren
