#include "protocol/verification.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "base/text_utils.h"
#include "protocol/card_layouts.h"
#include "protocol/card_code.h"
#include "protocol/frame.h"
#include "protocol/reader_config.h"

namespace kiren {

namespace {

using TKind = TReportedCard::TKind;

constexpr std::size_t kTrailerAccessPos = 6;

// Findings of one check: lines in order (no repeats) and the worst outcome so far.
class TFindings {
 public:
  void Add(TCheckOutcome AOutcome, const std::string& ALine) {
    if (Rank(AOutcome) > Rank(FOutcome))
      FOutcome = AOutcome;
    if (std::find(FLines.begin(), FLines.end(), ALine) == FLines.end())
      FLines.push_back(ALine);
  }
  void Note(const std::string& ALine) { Add(TCheckOutcome::Verified, ALine); }
  // The first advice given stays.
  void Advise(const std::string& AAdvice) {
    if (FAdvice.empty())
      FAdvice = AAdvice;
  }
  bool Clean() const { return FOutcome == TCheckOutcome::Verified; }
  TCheckResult Result() const {
    TCheckResult result{FOutcome, {}, FAdvice};
    for (const std::string& line : FLines) {
      if (!result.Message.empty())
        result.Message += '\n';
      result.Message += line;
    }
    return result;
  }

 private:
  // A difference outweighs an unreadable card, which outweighs a check that could not run.
  static int Rank(TCheckOutcome AOutcome) {
    switch (AOutcome) {
      case TCheckOutcome::Verified:
        return 0;
      case TCheckOutcome::NotChecked:
        return 1;
      case TCheckOutcome::ReaderCannotRead:
        return 2;
      case TCheckOutcome::ReaderReportsOther:
        return 3;
      case TCheckOutcome::ReadBackDiffers:
        return 4;
      case TCheckOutcome::OtherCard:
        return 5;
    }
    return 0;
  }

  TCheckOutcome FOutcome = TCheckOutcome::Verified;
  std::vector<std::string> FLines;
  std::string FAdvice;
};

std::string Num(long long AValue) {
  return std::to_string(AValue);
}

// "1 байт", "3 байта", "5 байт".
std::string BytesCount(std::size_t ACount) {
  const std::size_t tens = ACount % 100;
  const std::size_t ones = ACount % 10;
  const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
  return std::to_string(ACount) + (few ? " байта" : " байт");
}

std::string HexOf(const std::uint8_t* AData, std::size_t ACount) {
  return BytesToHexStr(AData, ACount);
}

// Positions where two byte ranges differ, as "3" or "0–4, 7".
std::string DiffPositions(const std::uint8_t* A, const std::uint8_t* B, std::size_t ACount,
                          std::size_t AFirstPos, std::size_t& ADiffCount) {
  std::string text;
  ADiffCount = 0;
  for (std::size_t i = 0; i < ACount;) {
    if (A[i] == B[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < ACount && A[end + 1] != B[end + 1])
      ++end;
    ADiffCount += end - i + 1;
    if (!text.empty())
      text += ", ";
    text += std::to_string(AFirstPos + i);
    if (end > i)
      text += "–" + std::to_string(AFirstPos + end);
    i = end + 1;
  }
  return text;
}

std::string DiffNote(const std::uint8_t* A, const std::uint8_t* B, std::size_t ACount,
                     std::size_t AFirstPos) {
  std::size_t count = 0;
  const std::string positions = DiffPositions(A, B, ACount, AFirstPos, count);
  return count == 1 ? " (различается байт " + positions + ")"
                    : " (различаются байты " + positions + ")";
}

// "трейлер сектора 1 (блок 7)"; ANoun gives the case ("трейлер", "трейлера").
std::string TrailerName(const char* ANoun, int ATrailer) {
  return std::string(ANoun) + " сектора " + Num(TProtocol::GetSector(ATrailer)) + " (блок " +
         Num(ATrailer) + ")";
}

// Codes compare in their normal form, an empty code as zero; a text that is not hexadecimal
// (a layout's code text) as it is.
std::string CodeKey(const std::string& ACode) {
  if (ACode.find_first_not_of(' ') == std::string::npos)
    return "0";
  return NormalizeCodeHex(ACode).value_or(ACode);
}

bool SameCode(const std::string& A, const std::string& B) {
  return CodeKey(A) == CodeKey(B);
}

std::string ShownCode(const std::string& ACode) {
  return ACode.empty() ? "(пустой)" : ACode;
}

// A hexadecimal code as the operator typed it (decimal, hexadecimal beside it); other texts
// as they are.
std::string OperatorCode(const std::string& ACode) {
  const bool hex =
      !ACode.empty() && ACode.find_first_not_of("0123456789ABCDEFabcdef ") == std::string::npos;
  return hex ? CodeForOperator(ACode) : ShownCode(ACode);
}

// What the reader reports for a layout, as a reported kind.
TKind ReportedKind(const TCardLayout& ALayout) {
  switch (ALayout.Report) {
    case TLayoutReport::Sorvel:
      return TKind::Sorvel;
    case TLayoutReport::Perco:
      return TKind::Perco;
    case TLayoutReport::Code:
      break;
  }
  return TKind::Code;
}

// Caption of the layout the reader reports in this way.
std::string ReportedLayoutCaption(TLayoutReport AReport, bool AHasValue) {
  for (const TCardLayout& layout : CardLayouts())
    if (layout.Report == AReport && layout.HasValue == AHasValue)
      return layout.Caption;
  for (const TCardLayout& layout : CardLayouts())
    if (layout.Report == AReport)
      return layout.Caption;
  return {};
}

// What the reader reports, in words: "раскладку «Сорвел»", "код 0123", "карту без кода".
std::string ReportedInWords(const TReportedCard& ACard) {
  switch (ACard.Kind) {
    case TKind::NoCard:
      return "что карты нет";
    case TKind::Error:
      return "ошибку чтения карты";
    case TKind::Sorvel:
      return "раскладку «" + ReportedLayoutCaption(TLayoutReport::Sorvel, ACard.HasValue) + "»";
    case TKind::Perco:
      return "раскладку «" + ReportedLayoutCaption(TLayoutReport::Perco, ACard.HasValue) + "»";
    case TKind::Code:
      return "код " + ShownCode(ACard.Code) + (ACard.HasValue ? " с value-блоком" : "");
  }
  return {};
}

std::string ReaderErrorText(const TReportedCard& ACard) {
  return ACard.ErrorNo != 0 ? " (ошибка " + Num(ACard.ErrorNo) + ")" : std::string();
}

std::string EmissionInWords(const TEmissionView& AView) {
  const char* source = AView.Source == TEmissionView::TSource::ReaderConfig
                           ? "из конфигурации считывателя"
                           : "записанные последними";
  return std::string("Параметры эмиссии (") + source + "): блок " + Num(AView.BlockNo) +
         ", смещение " + Num(AView.Offset) + ", размер " + BytesCount(AView.Size) +
         ", порядок байт " + (AView.Lbs == 1 ? "обратный" : "прямой");
}

// The number of code bytes the reader takes: never more than its emission size limit, whatever
// size the parameters name.
std::size_t ReadSize(const TEmissionView& AView) {
  return std::min<std::size_t>(AView.Size, kMaxEmissionSize);
}

// The code the reader would report from ABlock (the code block's content) under these
// parameters; empty when it reads another block.
std::optional<Bytes> PredictedCode(const TWrittenCode& AWritten, const TBlock& ABlock,
                                   const TEmissionView& AView) {
  if (AView.BlockNo != AWritten.BlockNo)
    return std::nullopt;
  const std::size_t from = std::min<std::size_t>(AView.Offset, ABlock.size());
  const std::size_t to = std::min<std::size_t>(from + ReadSize(AView), ABlock.size());
  Bytes code(ABlock.begin() + static_cast<std::ptrdiff_t>(from),
             ABlock.begin() + static_cast<std::ptrdiff_t>(to));
  if (AView.Lbs == 1)
    ReverseBytes(code);
  return code;
}

std::string WriteParamsAdvice(const TWrittenCode& AWritten) {
  return "запишите параметры эмиссии для блока " + Num(AWritten.BlockNo) + " (смещение " +
         Num(AWritten.Offset) + ", размер " + BytesCount(AWritten.Code.size()) +
         ", ключ — новый ключ A карты) на вкладке «Параметры эмиссии» и проверьте карту снова";
}

const char* const kRewriteAdvice =
    "положите карту на считыватель и запишите код снова; если карта опять не сохранит запись, "
    "возьмите другую карту";

// Why the reader, reading by these parameters, does not meet the written code.
void AddPlacementReasons(const TWrittenCode& AWritten, const TEmissionView& AView,
                         TCheckOutcome AOutcome, TFindings& AFindings) {
  if (AView.BlockNo != AWritten.BlockNo) {
    AFindings.Add(AOutcome, "Считыватель читает код из блока " + Num(AView.BlockNo) +
                                ", а код записан в блок " + Num(AWritten.BlockNo));
    return;
  }
  const std::size_t written = AWritten.Code.size();
  const std::size_t read = ReadSize(AView);
  if (AView.Offset != AWritten.Offset)
    AFindings.Add(AOutcome, "Считыватель читает код со смещения " + Num(AView.Offset) +
                                ", а код записан со смещения " + Num(AWritten.Offset));
  if (read < written)
    AFindings.Add(AOutcome, "Считыватель читает только " + BytesCount(read) + " кода, а записано " +
                                BytesCount(written));
  else if (read > written)
    AFindings.Add(AOutcome, "Считыватель читает " + BytesCount(read) + " кода, а записано " +
                                BytesCount(written));
  if (AView.Lbs == 1 && written > 1)
    AFindings.Add(AOutcome, "Считыватель читает байты кода в обратном порядке");
}

void AddKeyReason(const TWrittenCode& AWritten, const std::optional<TEmissionView>& AView,
                  TFindings& AFindings) {
  const TCheckOutcome outcome = TCheckOutcome::ReaderCannotRead;
  if (!AView || !AView->Key) {
    AFindings.Add(outcome,
                  "Ключ эмиссии считывателя программе неизвестен: для чтения кода он должен "
                  "совпадать с новым ключом A карты");
    AFindings.Advise(WriteParamsAdvice(AWritten));
    return;
  }
  if (*AView->Key != AWritten.KeyA && *AView->Key != AWritten.KeyB)
    AFindings.Add(outcome,
                  "Считыватель не может пройти аутентификацию: его ключ эмиссии не совпадает с "
                  "новым ключом A карты");
  else if (AView->BlockNo == AWritten.BlockNo)
    AFindings.Add(outcome,
                  "Ключ эмиссии, записанный последним, подходит к карте: возможно, считыватель "
                  "не принял параметры эмиссии");
  AFindings.Advise(WriteParamsAdvice(AWritten));
}

bool ContentAnswered(const TContentRead& ARead, TFindings& AFindings) {
  if (ARead.ErrCode == kResOk)
    return true;
  AFindings.Add(TCheckOutcome::NotChecked,
                "Содержимое карты не прочитано для проверки (ошибка " + Num(ARead.ErrCode) + ")");
  return false;
}

// Checks one block read of the read-back; true when data came back.
bool BlockReadUsable(const TBlockRead& ARead, int ABlockNo, TFindings& AFindings) {
  if (ARead.ErrCode != kResOk && ARead.ErrCode != kResStatusError) {
    AFindings.Add(
        TCheckOutcome::NotChecked,
        "Блок " + Num(ABlockNo) + " не прочитан для проверки (ошибка " + Num(ARead.ErrCode) + ")");
    return false;
  }
  if ((ARead.Status.data & TStatus::kAuthError) != 0) {
    AFindings.Add(TCheckOutcome::ReadBackDiffers, "Сектор " + Num(TProtocol::GetSector(ABlockNo)) +
                                                      " не открывается новым ключом A (" +
                                                      ARead.Status.Error() +
                                                      "): ключи сектора не записаны");
    return false;
  }
  if (ARead.Status.HasError()) {
    AFindings.Add(TCheckOutcome::ReaderCannotRead, "Считыватель не смог прочитать блок " +
                                                       Num(ABlockNo) + ": " + ARead.Status.Error());
    return false;
  }
  return true;
}

std::string NumberWithHex(std::uint32_t AValue, int ADigits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%.*X", ADigits, static_cast<unsigned>(AValue));
  return Num(AValue) + " (" + hex + ")";
}

}  // namespace

std::string CodeForOperator(const std::string& ACodeHex) {
  std::vector<int> decimal;  // most significant digit first
  std::string hex;
  for (const char c : ACodeHex) {
    const int digit = HexDigitValue(c);
    if (digit < 0)
      continue;
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int carry = digit;
    for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) {
      const int value = *it * 16 + carry;
      *it = value % 10;
      carry = value / 10;
    }
    for (; carry > 0; carry /= 10)
      decimal.insert(decimal.begin(), carry % 10);
  }
  if (hex.empty())
    return "(пустой)";
  std::string text = decimal.empty() ? "0" : std::string();
  for (const int d : decimal)
    text += static_cast<char>('0' + d);
  return text + " (0x" + hex + ")";
}

std::string ContentUid(const std::array<std::uint8_t, 7>& AField) {
  if (AField[0] == 0 && AField[1] == 0 && AField[2] == 0)
    return BytesToHex(AField.data() + 3, 4);
  return BytesToHex(AField.data(), AField.size());
}

TCheckResult CombineChecks(const TCheckResult& AFirst, const TCheckResult& ASecond) {
  const bool secondRules = AFirst.Verified() || (ASecond.Outcome == TCheckOutcome::OtherCard &&
                                                 AFirst.Outcome != TCheckOutcome::OtherCard);
  const TCheckResult& ruling = secondRules ? ASecond : AFirst;
  TCheckResult result{ruling.Outcome, AFirst.Message, ruling.Advice};
  if (!result.Message.empty() && !ASecond.Message.empty())
    result.Message += '\n';
  result.Message += ASecond.Message;
  return result;
}

TCheckResult NotCheckedAfter(int AErrCode) {
  return {TCheckOutcome::NotChecked,
          "Операция не выполнена (код " + Num(AErrCode) + "): проверка не проводилась"};
}

// ---- Read-back -------------------------------------------------------------------------------

TCheckResult CompareReadBack(const TWrittenCode& AWritten, const TBlockRead& ACodeBlock,
                             const TBlockRead& ATrailer) {
  TFindings findings;
  const int trailer = TProtocol::GetTBlock(AWritten.BlockNo);
  if (BlockReadUsable(ACodeBlock, AWritten.BlockNo, findings) &&
      ACodeBlock.Data != AWritten.Block) {
    findings.Add(
        TCheckOutcome::ReadBackDiffers,
        "Блок " + Num(AWritten.BlockNo) +
            " после записи: " + HexOf(ACodeBlock.Data.data(), ACodeBlock.Data.size()) +
            ", ожидалось: " + HexOf(AWritten.Block.data(), AWritten.Block.size()) +
            DiffNote(ACodeBlock.Data.data(), AWritten.Block.data(), AWritten.Block.size(), 0));
  }
  const std::uint8_t* access = ATrailer.Data.data() + kTrailerAccessPos;
  const bool trailerRead = BlockReadUsable(ATrailer, trailer, findings);
  if (trailerRead && !std::equal(kCodeTrailerAccess.begin(), kCodeTrailerAccess.end(), access)) {
    std::string line =
        "Байты доступа (6–9) " + TrailerName("трейлера", trailer) +
        " после записи: " + HexOf(access, kCodeTrailerAccess.size()) +
        ", ожидалось: " + HexOf(kCodeTrailerAccess.data(), kCodeTrailerAccess.size());
    findings.Add(TCheckOutcome::ReadBackDiffers, line);
  }
  if (findings.Clean())
    findings.Note("Блок " + Num(AWritten.BlockNo) + " и " + TrailerName("трейлер", trailer) +
                  " прочитаны новым ключом A: записанное на месте");
  TCheckResult result = findings.Result();
  if (result.Outcome == TCheckOutcome::ReadBackDiffers) {
    // The cause first, then what differs.
    result.Message =
        "Карта не сохранила запись: считыватель подтвердил её, а карта хранит другое\n" +
        result.Message;
    result.Advice = kRewriteAdvice;
  }
  return result;
}

// ---- Reported card ---------------------------------------------------------------------------

TReportedCard ReportedCard(const TKirenCardEx& ACard) {
  TReportedCard card;
  card.Text = ACard.Info();
  if (!ACard.Status.CardIsHere())
    return card;
  card.Uid = ContentUid(ACard.UID);
  const std::string text = ACard.WID();
  card.HasValue = ACard.Status.HasValue();
  card.Code = text;
  if (const auto error = ACard.CodeError()) {
    card.Kind = TKind::Error;
    card.ErrorNo = *error;
    return card;
  }
  card.Kind = ACard.Status.IsSorvel()  ? TKind::Sorvel
              : ACard.Status.IsPerco() ? TKind::Perco
                                       : TKind::Code;
  if (card.Kind != TKind::Code) {
    card.Emitent = ACard.Emitent;
    card.Emission = ACard.Emission;
  }
  return card;
}

TReportedCard ReportedCard(const TKirenCard& ACard, int ACodeSize) {
  TReportedCard card;
  TCardType type = TCardType::Unknown;
  card.Text = ACard.Info(ACodeSize, type);
  switch (type) {
    case TCardType::Unknown:
      return card;
    case TCardType::ShortCode:
      card.Kind = TKind::Code;
      card.Code = ACard.CardCode(type, TKirenCard::kShortCodeSize);
      return card;
    case TCardType::LongCode:
      card.Kind = TKind::Code;
      card.Code = ACard.CardCode(type, TKirenCard::kLongCodeSize);
      return card;
    case TCardType::Sorvel:
    case TCardType::Sorvel_V:
    case TCardType::Perco:
    case TCardType::Perco_V:
      card.Kind =
          (type == TCardType::Sorvel || type == TCardType::Sorvel_V) ? TKind::Sorvel : TKind::Perco;
      card.HasValue = type == TCardType::Sorvel_V || type == TCardType::Perco_V;
      card.Code =
          ACard.CardCode(type, card.Kind == TKind::Sorvel ? TKirenCard::kSorvelIdSize : ACodeSize);
      card.Emitent = ACard.emitent();
      card.Emission = ACard.emission();
      return card;
    case TCardType::Universal:
      break;
  }
  const TUniversalCode universal = ACard.UniversalCode();
  if (universal.Error()) {
    card.Kind = TKind::Error;
    card.ErrorNo = universal.ErrorNo;
    return card;
  }
  card.Kind = TKind::Code;
  card.HasValue = universal.HasValue();
  card.Code = BytesToHex(universal.Code);
  return card;
}

// ---- Emission parameters ---------------------------------------------------------------------

std::optional<TEmissionView> EmissionFromConfig(const TConfig& AConfig) {
  const auto config = EmissionConfigOf(AConfig);
  if (!config || !config->Complete())
    return std::nullopt;
  TEmissionView view;
  view.Source = TEmissionView::TSource::ReaderConfig;
  view.BlockNo = *config->BlockNo;
  view.Offset = *config->Offset;
  view.Size = *config->Size;
  view.Lbs = *config->ReverseOrder ? 1 : 0;
  return view;
}

TEmissionView EmissionFromPars(const TPercoPars& APars) {
  TEmissionView view;
  view.Source = TEmissionView::TSource::LastWritten;
  view.BlockNo = APars.blockNo;
  view.Offset = APars.offset;
  view.Size = APars.size;
  view.Lbs = APars.lbs;
  view.Key = APars.key;
  return view;
}

TCheckResult CompareEmittedCode(const TWrittenCode& AWritten,
                                const std::optional<TEmissionView>& AEmission,
                                const TContentRead& ARead, const std::optional<TBlock>& AHeld,
                                bool AKeysKept) {
  TFindings findings;
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  const std::string expected = BytesToHex(AWritten.Code);
  // The card did not keep what was written: the reader can only report what it holds.
  const bool blockNotKept = AHeld && *AHeld != AWritten.Block;
  switch (card.Kind) {
    case TKind::NoCard:
      findings.Add(TCheckOutcome::ReaderCannotRead, "Считыватель не видит карту");
      findings.Advise("положите карту на считыватель и проверьте её снова");
      return findings.Result();
    case TKind::Error:
      findings.Add(TCheckOutcome::ReaderCannotRead,
                   "Считыватель не может прочитать код карты" + ReaderErrorText(card));
      if (!AKeysKept) {
        findings.Add(TCheckOutcome::ReaderCannotRead,
                     "Новые ключи на карте не сохранились: ключ эмиссии считывателя к карте не "
                     "подходит, параметры эмиссии тут ни при чём");
        findings.Advise(kRewriteAdvice);
        return findings.Result();
      }
      if (AEmission && AEmission->BlockNo != AWritten.BlockNo)
        AddPlacementReasons(AWritten, *AEmission, TCheckOutcome::ReaderCannotRead, findings);
      AddKeyReason(AWritten, AEmission, findings);
      break;
    case TKind::Sorvel:
    case TKind::Perco:
      findings.Add(TCheckOutcome::ReaderReportsOther,
                   "Считыватель сообщает " + ReportedInWords(card) + " вместо записанного кода " +
                       CodeForOperator(expected));
      findings.Add(TCheckOutcome::ReaderReportsOther,
                   "На карте выпущена раскладка: считыватель сообщает её, а не код по "
                   "параметрам эмиссии");
      findings.Advise("очистите карту (Сервис → Очистить карту) и запишите код снова");
      return findings.Result();
    case TKind::Code:
      if (SameCode(card.Code, expected)) {
        findings.Note("Считыватель сообщает код " + OperatorCode(card.Code) + " — записанный код");
        return findings.Result();
      }
      findings.Add(TCheckOutcome::ReaderReportsOther, "Считыватель сообщает код " +
                                                          OperatorCode(card.Code) + ", ожидался " +
                                                          CodeForOperator(expected));
      if (!AEmission) {
        if (blockNotKept) {
          findings.Add(TCheckOutcome::ReaderReportsOther,
                       "Карта хранит не записанный код: считыватель сообщает то, что на ней");
          findings.Advise(kRewriteAdvice);
          return findings.Result();
        }
        findings.Add(TCheckOutcome::ReaderReportsOther,
                     "Параметры эмиссии считывателя неизвестны: запишите их, чтобы программа "
                     "могла назвать причину");
        findings.Advise(WriteParamsAdvice(AWritten));
        return findings.Result();
      }
      // What the card holds, read under the reader's parameters, predicts its report.
      const auto fromCard = PredictedCode(AWritten, AHeld ? *AHeld : AWritten.Block, *AEmission);
      const bool cardExplains = fromCard && SameCode(card.Code, BytesToHex(*fromCard));
      if (blockNotKept && cardExplains) {
        findings.Add(TCheckOutcome::ReaderReportsOther,
                     "Считыватель сообщает ровно то, что хранит карта: карта не сохранила "
                     "записанный код, параметры эмиссии тут ни при чём");
        findings.Advise(kRewriteAdvice);
        break;
      }
      AddPlacementReasons(AWritten, *AEmission, TCheckOutcome::ReaderReportsOther, findings);
      if (fromCard && !cardExplains) {
        findings.Add(TCheckOutcome::ReaderReportsOther,
                     "Ответ считывателя не следует из известных параметров эмиссии: возможно, "
                     "они изменены");
      }
      findings.Advise(WriteParamsAdvice(AWritten));
      break;
  }
  if (AEmission)
    findings.Add(findings.Result().Outcome, EmissionInWords(*AEmission));
  return findings.Result();
}

// ---- Issue and clear -------------------------------------------------------------------------

TIssuedCard IssuedCardOf(const TIssueRequest& ARequest) {
  return {ARequest.Layout, ARequest.Emitent, ARequest.Emission, ARequest.UserData};
}

TCheckResult CompareIssued(const TIssuedCard& AIssued, const TContentRead& ARead) {
  TFindings findings;
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  const std::string layout = "«" + CardLayoutCaption(AIssued.Layout) + "»";
  if (card.Kind == TKind::NoCard || card.Kind == TKind::Error) {
    findings.Add(TCheckOutcome::ReaderCannotRead,
                 card.Kind == TKind::NoCard
                     ? "Считыватель не видит карту"
                     : "Считыватель не может прочитать карту" + ReaderErrorText(card));
    return findings.Result();
  }
  // A number outside the table is reported as a plain code without a value block.
  const TCardLayout* issued = FindCardLayout(AIssued.Layout);
  const TKind wantKind = issued ? ReportedKind(*issued) : TKind::Code;
  const bool wantValue = issued && issued->HasValue;
  const TCheckOutcome other = TCheckOutcome::ReaderReportsOther;
  if (card.Kind != wantKind) {
    findings.Add(other, "Считыватель сообщает " + ReportedInWords(card) +
                            ", а карта выпущена в раскладке " + layout);
    return findings.Result();
  }
  if (card.HasValue != wantValue)
    findings.Add(other, std::string("Считыватель сообщает карту ") +
                            (card.HasValue ? "с value-блоком" : "без value-блока") +
                            ", а у раскладки " + layout + (wantValue ? " он есть" : " его нет"));
  if (wantKind != TKind::Code) {
    if (card.Emitent && *card.Emitent != AIssued.Emitent)
      findings.Add(other, "Эмитент на карте: " + NumberWithHex(*card.Emitent, 8) +
                              ", выпущено: " + NumberWithHex(AIssued.Emitent, 8));
    if (card.Emission && *card.Emission != AIssued.Emission)
      findings.Add(other, "Эмиссия на карте: " + NumberWithHex(*card.Emission, 4) +
                              ", выпущено: " + NumberWithHex(AIssued.Emission, 4));
    if (findings.Clean())
      findings.Note("Считыватель сообщает раскладку " + layout + ": эмитент " +
                    NumberWithHex(AIssued.Emitent, 8) + ", эмиссия " +
                    NumberWithHex(AIssued.Emission, 4));
  } else {
    const std::string userData = BytesToHex(AIssued.UserData);
    if (!SameCode(card.Code, userData))
      findings.Add(other, "Пользовательские данные на карте: " + ShownCode(card.Code) +
                              ", выпущено: " + ShownCode(userData));
    if (findings.Clean())
      findings.Note("Считыватель сообщает раскладку " + layout + ": данные " +
                    ShownCode(card.Code));
  }
  return findings.Result();
}

TCheckResult CompareCleared(const TContentRead& ARead) {
  TFindings findings;
  if (!ContentAnswered(ARead, findings))
    return findings.Result();
  const TReportedCard& card = ARead.Card;
  switch (card.Kind) {
    case TKind::NoCard:
      findings.Add(TCheckOutcome::ReaderCannotRead, "Считыватель не видит карту");
      break;
    case TKind::Error:
      findings.Add(TCheckOutcome::ReaderCannotRead,
                   "Выпущенной раскладки считыватель больше не сообщает, но код карты прочитать "
                   "не может" +
                       ReaderErrorText(card));
      break;
    case TKind::Sorvel:
    case TKind::Perco:
      findings.Add(TCheckOutcome::ReaderReportsOther,
                   "После очистки считыватель по-прежнему сообщает " + ReportedInWords(card));
      break;
    case TKind::Code:
      if (card.HasValue)
        findings.Add(TCheckOutcome::ReaderReportsOther,
                     "После очистки считыватель по-прежнему сообщает " + ReportedInWords(card));
      else
        findings.Note("Выпущенной раскладки считыватель больше не сообщает; код карты: " +
                      ShownCode(card.Code));
      break;
  }
  return findings.Result();
}

}  // namespace kiren
