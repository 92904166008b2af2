/*
 * Builds the operator's Russian sentences for check findings and advice. FindingText words the two
 * kinds that need no details itself, then offers the finding to four wording groups in turn:
 * written data read back, the reader's report, layout issue and clearing, and which card was in
 * the field. It takes the first non-empty text, since each group answers only its own kinds and
 * returns empty for the rest. FindingsText joins the lines, and the helpers above format counts,
 * byte differences, layout captions and numbers for those groups.
 */
#include "operator/check_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/text_utils.h"
#include "protocol/card_code.h"
#include "protocol/card_layouts.h"
#include "protocol/protocol.h"

namespace kiren::op {

namespace {

using TKind = TReportedCard::TKind;
using F = TFindingKind;

// Decimal text of a number, shared by every wording.
std::string Num(long long AValue) {
  return std::to_string(AValue);
}

// "1 байт", "3 байта", "5 байт".
std::string BytesCount(long long ACount) {
  // Russian plural after a numeral: a last digit of 2–4 takes "байта" unless the last two digits
  // are 12–14; 3 gives "3 байта", 13 gives "13 байт", 22 gives "22 байта", and 1 and 5 give
  // "байт".
  const long long tens = ACount % 100;
  const long long ones = ACount % 10;
  const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
  return std::to_string(ACount) + (few ? " байта" : " байт");
}

// Positions where two byte ranges differ, as "3" or "0–4, 7"; ADiffCount: how many bytes.
std::string DiffPositions(const Bytes& A, const Bytes& B, std::size_t& ADiffCount) {
  // Only the common length is compared, so bytes past the shorter range are neither counted nor
  // listed.
  const std::size_t count = std::min(A.size(), B.size());
  std::string text;
  ADiffCount = 0;
  for (std::size_t i = 0; i < count;) {
    if (A[i] == B[i]) {
      ++i;
      continue;
    }
    // Extends the run while the next byte also differs, so adjacent differences merge: A = 00 11
    // 22 33 and B = 00 FF FF 33 give "1–2" and a count of 2.
    std::size_t end = i;
    while (end + 1 < count && A[end + 1] != B[end + 1])
      ++end;
    ADiffCount += end - i + 1;
    if (!text.empty())
      text += ", ";
    text += std::to_string(i);
    if (end > i)
      text += "–" + std::to_string(end);
    // Resumes after the run; the byte at end + 1, if any, is equal and is stepped over on the next
    // pass.
    i = end + 1;
  }
  return text;
}

std::string DiffNote(const Bytes& A, const Bytes& B) {
  std::size_t count = 0;
  const std::string positions = DiffPositions(A, B, count);
  // The byte count, not the text, chooses singular or plural, so "1–2" (two bytes) reads
  // "различаются байты".
  return count == 1 ? " (различается байт " + positions + ")"
                    : " (различаются байты " + positions + ")";
}

// "трейлер сектора 1 (блок 7)"; ANoun gives the case ("трейлер", "трейлера").
std::string TrailerName(const char* ANoun, int ATrailer) {
  return std::string(ANoun) + " сектора " + Num(TProtocol::GetSector(ATrailer)) + " (блок " +
         Num(ATrailer) + ")";
}

std::string ShownCode(const std::string& ACode) {
  // An empty code is shown as "(пустой)", so the sentence never has a gap.
  return ACode.empty() ? "(пустой)" : ACode;
}

// A hexadecimal code as the operator typed it (decimal, hexadecimal beside it); other texts
// as they are.
std::string OperatorCode(const std::string& ACode) {
  // Only hexadecimal digits and blanks qualify; a purely decimal text also qualifies and
  // CodeForOperator then reads it as hexadecimal, while a text with any other character is shown
  // unchanged.
  const bool hex =
      !ACode.empty() && ACode.find_first_not_of("0123456789ABCDEFabcdef ") == std::string::npos;
  return hex ? CodeForOperator(ACode) : ShownCode(ACode);
}

// Caption of the layout the reader reports in this way.
std::string ReportedLayoutCaption(TReportKind AReport, bool AHasValue) {
  // The first pass wants the same report kind and value-block flag, and the second accepts the
  // report kind alone; when no layout has that report kind, the caption is empty.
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
  // Each report kind maps to a phrase that completes "Считыватель сообщает …"; layouts are named
  // by caption, codes by their text.
  switch (ACard.Kind) {
    case TKind::NoCard:
      return "что карты нет";
    case TKind::Error:
      return "ошибку чтения карты";
    case TKind::Sorvel:
      return "раскладку «" + ReportedLayoutCaption(TReportKind::Sorvel, ACard.HasValue) + "»";
    case TKind::Perco:
      return "раскладку «" + ReportedLayoutCaption(TReportKind::Perco, ACard.HasValue) + "»";
    case TKind::Code:
      return "код " + ShownCode(ACard.Code) + (ACard.HasValue ? " с value-блоком" : "");
  }
  // Reached only for a Kind outside the listed enumerators.
  return {};
}

std::string ReaderErrorText(const TReportedCard& ACard) {
  // An ErrorNo of 0 means there is no error number to show, so the suffix is empty.
  return ACard.ErrorNo != 0 ? " (ошибка " + Num(ACard.ErrorNo) + ")" : std::string();
}

std::string EmissionInWords(const TEmissionView& AView) {
  // Source tells whether the parameters came from the reader's configuration or are the ones
  // written last.
  const char* source = AView.Source == TEmissionView::TSource::ReaderConfig
                           ? "из конфигурации считывателя"
                           : "записанные последними";
  // An Lbs of 1 is reported as reversed byte order; every other value reads as direct.
  return std::string("Параметры эмиссии (") + source + "): блок " + Num(AView.BlockNo) +
         ", смещение " + Num(AView.Offset) + ", размер " + BytesCount(AView.Size) +
         ", порядок байт " + (AView.Lbs == 1 ? "обратный" : "прямой");
}

std::string NumberWithHex(std::uint32_t AValue, int ADigits) {
  char hex[16];
  // ADigits is the minimum zero-padded width of the hexadecimal part: 300 with 4 digits gives "300
  // (0x012C)". The 16-byte buffer fits "0x", eight digits and the terminator.
  std::snprintf(hex, sizeof hex, "0x%.*X", ADigits, static_cast<unsigned>(AValue));
  return Num(AValue) + " (" + hex + ")";
}

std::string LayoutName(int ALayout) {
  return "«" + CardLayoutCaption(ALayout) + "»";
}

// A layout number that FindCardLayout does not know counts as having no value block.
bool LayoutHasValue(int ALayout) {
  const TCardLayout* layout = FindCardLayout(ALayout);
  return layout && layout->HasValue;
}

// "<AWhen> в поле другая карта: UID …, а <AOperation> начата для карты UID …".
std::string OtherCardLine(const std::string& AWhen, const TFinding& AFinding,
                          const char* AOperation) {
  // Shared by the findings where a different card turned up in the field at some stage; AWhen
  // names the stage, and AOperation names the operation bound to the first card's UID.
  return AWhen + " в поле другая карта: UID " + AFinding.OtherUid + ", а " + AOperation +
         " начата для карты UID " + AFinding.Uid;
}

// Findings from reading written blocks back; the byte fields hold what was read against what was
// meant.
std::string ReadBackText(const TFinding& A) {
  switch (A.Kind) {
    case F::WriteNotKept:
      return "Карта не сохранила запись: считыватель подтвердил её, а карта хранит другое";
    case F::BlockNotRead:
      // Here Found carries the read's error code.
      return "Блок " + Num(A.Block) + " не прочитан для проверки (ошибка " + Num(A.Found) + ")";
    case F::SectorNotOpened:
      // Here Found carries the sector number, and Status supplies the reader's error text.
      return "Сектор " + Num(A.Found) + " не открывается новым ключом A (" + A.Status.Error() +
             "): ключи сектора не записаны";
    case F::BlockUnreadable:
      return "Считыватель не смог прочитать блок " + Num(A.Block) + ": " + A.Status.Error();
    case F::BlockDiffers:
      // Both blocks are shown in hexadecimal, followed by the positions where the found and meant
      // bytes differ.
      return "Блок " + Num(A.Block) + " после записи: " + BytesToHexStr(A.FoundBytes) +
             ", ожидалось: " + BytesToHexStr(A.MeantBytes) + DiffNote(A.FoundBytes, A.MeantBytes);
    case F::TrailerAccessDiffers:
      return "Байты доступа (6–9) " + TrailerName("трейлера", A.Block) +
             " после записи: " + BytesToHexStr(A.FoundBytes) +
             ", ожидалось: " + BytesToHexStr(A.MeantBytes);
    case F::ReadBackAsWritten:
      // GetTBlock gives the trailer of the block's sector, which is named beside the block that
      // was read.
      return "Блок " + Num(A.Block) + " и " +
             TrailerName("трейлер", TProtocol::GetTBlock(A.Block)) +
             " прочитаны новым ключом A: записанное на месте";
    default:
      return {};
  }
}

// Findings about what the reader reports after a write; depending on the kind, Found and Meant are
// block numbers, offsets or byte counts.
std::string ReportText(const TFinding& A) {
  switch (A.Kind) {
    case F::ContentNotRead:
      return "Содержимое карты не прочитано для проверки (ошибка " + Num(A.Found) + ")";
    case F::NoCardSeen:
      return "Считыватель не видит карту";
    case F::NoCardAfterWrite:
      return "Считыватель не видит карту после записи";
    case F::CodeUnreadable:
      return "Считыватель не может прочитать код карты" + ReaderErrorText(A.Card);
    case F::KeysNotKept:
      return "Новые ключи на карте не сохранились: ключ эмиссии считывателя к карте не "
             "подходит, параметры эмиссии тут ни при чём";
    case F::ReadsOtherBlock:
      return "Считыватель читает код из блока " + Num(A.Found) + ", а код записан в блок " +
             Num(A.Meant);
    case F::ReadsOtherOffset:
      return "Считыватель читает код со смещения " + Num(A.Found) + ", а код записан со смещения " +
             Num(A.Meant);
    case F::ReadsFewerBytes:
    case F::ReadsMoreBytes:
      // One text serves both size mismatches; only the fewer-bytes case adds "только".
      return std::string("Считыватель читает ") + (A.Kind == F::ReadsFewerBytes ? "только " : "") +
             BytesCount(A.Found) + " кода, а записано " + BytesCount(A.Meant);
    case F::ReadsReversed:
      return "Считыватель читает байты кода в обратном порядке";
    case F::EmissionKeyUnknown:
      return "Ключ эмиссии считывателя программе неизвестен: для чтения кода он должен "
             "совпадать с новым ключом A карты";
    case F::EmissionKeyDiffers:
      return "Считыватель не может пройти аутентификацию: его ключ эмиссии не совпадает с "
             "новым ключом A карты";
    case F::EmissionKeyFits:
      return "Ключ эмиссии, записанный последним, подходит к карте: возможно, считыватель "
             "не принял параметры эмиссии";
    case F::LayoutInsteadOfCode:
      // MeantBytes holds the written code, which is turned to hexadecimal and shown in both
      // notations.
      return "Считыватель сообщает " + ReportedInWords(A.Card) + " вместо записанного кода " +
             CodeForOperator(BytesToHex(A.MeantBytes));
    case F::LayoutOnCard:
      return "На карте выпущена раскладка: считыватель сообщает её, а не код по "
             "параметрам эмиссии";
    case F::ReportsWrittenCode:
      // The reported code goes through OperatorCode, so a report that is not hexadecimal is shown
      // as it is.
      return "Считыватель сообщает код " + OperatorCode(A.Card.Code) + " — записанный код";
    case F::ReportsOtherCode:
      return "Считыватель сообщает код " + OperatorCode(A.Card.Code) + ", ожидался " +
             CodeForOperator(BytesToHex(A.MeantBytes));
    case F::CardHoldsOtherCode:
      return "Карта хранит не записанный код: считыватель сообщает то, что на ней";
    case F::EmissionUnknown:
      return "Параметры эмиссии считывателя неизвестны: запишите их, чтобы программа "
             "могла назвать причину";
    case F::ReportIsCardContent:
      return "Считыватель сообщает ровно то, что хранит карта: карта не сохранила "
             "записанный код, параметры эмиссии тут ни при чём";
    case F::ReportUnexplained:
      return "Ответ считывателя не следует из известных параметров эмиссии: возможно, "
             "они изменены";
    case F::EmissionParams:
      // The emission parameters in use, worded as one more finding line.
      return EmissionInWords(A.Params);
    default:
      return {};
  }
}

// Findings about issuing a layout and clearing a card; A.Layout's caption is built first because
// several kinds name it.
std::string IssueText(const TFinding& A) {
  const std::string layout = LayoutName(A.Layout);
  switch (A.Kind) {
    case F::CardUnreadable:
      return "Считыватель не может прочитать карту" + ReaderErrorText(A.Card);
    case F::ReportsOtherLayout:
      return "Считыватель сообщает " + ReportedInWords(A.Card) + ", а карта выпущена в раскладке " +
             layout;
    case F::ValueBlockDiffers:
      return std::string("Считыватель сообщает карту ") +
             (A.Card.HasValue ? "с value-блоком" : "без value-блока") + ", а у раскладки " +
             layout + (LayoutHasValue(A.Layout) ? " он есть" : " его нет");
    case F::EmitentDiffers:
      // A value missing on the card shows as 0; the emitent gets eight hexadecimal digits and the
      // emission four.
      return "Эмитент на карте: " + NumberWithHex(A.Card.Emitent.value_or(0), 8) +
             ", выпущено: " + NumberWithHex(A.Emitent, 8);
    case F::EmissionDiffers:
      return "Эмиссия на карте: " + NumberWithHex(A.Card.Emission.value_or(0), 4) +
             ", выпущено: " + NumberWithHex(A.Emission, 4);
    case F::ReportsIssuedNumbers:
      return "Считыватель сообщает раскладку " + layout + ": эмитент " +
             NumberWithHex(A.Emitent, 8) + ", эмиссия " + NumberWithHex(A.Emission, 4);
    case F::UserDataDiffers:
      // The card's user data arrives as the reported code text, and the issued data as MeantBytes
      // in hexadecimal.
      return "Пользовательские данные на карте: " + ShownCode(A.Card.Code) +
             ", выпущено: " + ShownCode(BytesToHex(A.MeantBytes));
    case F::ReportsIssuedUserData:
      return "Считыватель сообщает раскладку " + layout + ": данные " + ShownCode(A.Card.Code);
    case F::ClearedCodeUnreadable:
      return "Выпущенной раскладки считыватель больше не сообщает, но код карты прочитать "
             "не может" +
             ReaderErrorText(A.Card);
    case F::StillReportsLayout:
      return "После очистки считыватель по-прежнему сообщает " + ReportedInWords(A.Card);
    case F::ReportsCleared:
      return "Выпущенной раскладки считыватель больше не сообщает; код карты: " +
             ShownCode(A.Card.Code);
    default:
      return {};
  }
}

// Findings about which card is in the field: Uid is the card the operation started for, OtherUid
// the card found instead, and WrittenUid the card that received data.
std::string CardInFieldText(const TFinding& A) {
  switch (A.Kind) {
    case F::BoundCardAbsent:
      return "Карты UID " + A.Uid + " нет в поле: ничего не записано";
    case F::OtherCardBeforeWrite:
      return "В поле другая карта: UID " + A.OtherUid + ", а операция начата для карты UID " +
             A.Uid + "; ничего не записано";
    case F::OtherCardInContent:
      return "При проверке считыватель читает карту UID " + A.OtherUid +
             ", а операция начата для карты UID " + A.Uid;
    case F::OtherCardAtCheck:
      return OtherCardLine("При проверке", A, "операция");
    case F::LeftAfterBlockWrite:
      return "Карта UID " + A.Uid + " ушла из поля после записи блока " + Num(A.Block) +
             ": новые ключи не записаны";
    case F::OtherAfterBlockWrite:
      return OtherCardLine("После записи блока " + Num(A.Block), A, "запись");
    case F::CodeBlockOn:
      // A nonzero Found means the code block was read back from the card now in the field.
      return "Блок с кодом записан на карту UID " + A.WrittenUid +
             (A.Found != 0 ? " (он прочитан с неё)" : " (на карте в поле его нет)") +
             "; новые ключи не записаны ни на одну карту";
    case F::OtherAfterWrite:
      return OtherCardLine("После записи", A, "запись");
    case F::KeysOnOther:
      return "Новые ключи сектора записаны на карту UID " + A.OtherUid + ", код — на карту UID " +
             A.WrittenUid;
    case F::CodeAndKeysOn:
      return "Код и новые ключи записаны на карту UID " + A.WrittenUid + "; проверка не проведена";
    case F::OtherAfterIssueClear:
      // Clearing had already reached WrittenUid when the other card appeared, so that card is
      // named as cleared.
      return OtherCardLine("После очистки", A, "выдача") + "; очищена карта UID " + A.WrittenUid +
             ", раскладка не записана";
    case F::LeftAfterIssueClear:
      return "Карта UID " + A.Uid + " ушла из поля после очистки";
    case F::OtherAfterIssue:
      return OtherCardLine("После выдачи", A, "выдача") + "; раскладку получила карта UID " +
             A.WrittenUid;
    case F::OtherAfterClear:
      return OtherCardLine("После очистки", A, "очистка");
    default:
      return {};
  }
}

}  // namespace

// Keeps only characters HexDigitValue accepts, upper-cased, so blanks and other characters vanish:
// "01 2c" becomes "012C", shown as its decimal value followed by "(0x012C)".
std::string CodeForOperator(const std::string& ACodeHex) {
  std::string hex;
  for (const char c : ACodeHex)
    if (HexDigitValue(c) >= 0)
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (hex.empty())
    return "(пустой)";
  return CodeHexToDecimal(hex) + " (0x" + hex + ")";
}

std::string FindingText(const TFinding& AFinding) {
  switch (AFinding.Kind) {
    // These two kinds need no wording group; NotCheckedAfter's Found is the failed operation's
    // result code.
    case F::NotRun:
      return "Проверка не проводилась";
    case F::NotCheckedAfter:
      return "Операция не выполнена (код " + Num(AFinding.Found) + "): проверка не проводилась";
    default:
      break;
  }
  // The groups are tried in this order and the first non-empty text wins; a kind that no group
  // handles yields an empty text.
  for (const auto wording : {ReadBackText, ReportText, IssueText, CardInFieldText})
    if (std::string text = wording(AFinding); !text.empty())
      return text;
  return {};
}

std::string FindingsText(const std::vector<TFinding>& AFindings) {
  std::string text;
  for (const TFinding& finding : AFindings) {
    // A newline goes between findings, not after the last. An empty text after a non-empty one
    // leaves a blank line, while empty texts before any non-empty one leave nothing.
    if (!text.empty())
      text += '\n';
    text += FindingText(finding);
  }
  return text;
}

std::string CheckMessage(const TCheckResult& ACheck) {
  return FindingsText(ACheck.Findings);
}

std::string AdviceText(const TAdvice& AAdvice) {
  switch (AAdvice.Kind) {
    // None means there is nothing to suggest, hence the empty text.
    case TAdviceKind::None:
      return {};
    case TAdviceKind::PutCardBack:
      return "положите карту на считыватель и проверьте её снова";
    case TAdviceKind::PutBoundCardBack:
      return "положите карту UID " + AAdvice.Uid + " на считыватель и проверьте её снова";
    case TAdviceKind::Rewrite:
      return "положите карту на считыватель и запишите код снова; если карта опять не сохранит "
             "запись, возьмите другую карту";
    case TAdviceKind::WriteParams:
      // Names the block, offset and size carried in the advice, and asks for the card's new key A
      // as the emission key.
      return "запишите параметры эмиссии для блока " + Num(AAdvice.Block) + " (смещение " +
             Num(AAdvice.Offset) + ", размер " + BytesCount(AAdvice.Size) +
             ", ключ — новый ключ A карты) на вкладке «Параметры эмиссии» и проверьте карту снова";
    case TAdviceKind::ClearAndRewrite:
      return "очистите карту (Сервис → Очистить карту) и запишите код снова";
    case TAdviceKind::CheckBothCards:
      return "положите карту UID " + AAdvice.Uid +
             " на считыватель и проверьте её (или запишите снова); карту UID " + AAdvice.OtherUid +
             " проверьте отдельно";
  }
  // Reached only for a Kind outside the listed enumerators.
  return {};
}

std::string CheckAdvice(const TCheckResult& ACheck) {
  return AdviceText(ACheck.Advice);
}

}  // namespace kiren::op
