/*
 * Decodes the reader's card records into codes and Russian text. TKirenCard works on a 20-byte
 * record: CardType reads header bytes 0-4, CardCode and UniversalCode take the code bytes each
 * layout places, and Info picks the text by type. TKirenCardEx splits another answer into a fixed
 * 18-byte part and a trailing code text. CodeErrorOf reads back the number of texts made by
 * CodeErrorText.
 */
#include "protocol/card_content.h"

#include <algorithm>
#include <cstdio>

#include "base/codepage.h"
#include "base/text_utils.h"

namespace kiren {

namespace {

// These are offsets into the 20-byte record. Code bytes end just before kCodeEnd, which is also
// where the value bytes start.
constexpr std::size_t kEmitentPos = 5;
constexpr std::size_t kEmissionPos = 9;
constexpr std::size_t kIdPos = 11;
constexpr std::size_t kCodeEnd = 15;  // one past the last code byte
constexpr std::size_t kValuePos = 15;
constexpr std::size_t kHeaderSize = 5;

const char* const kCodeTitle = "=== КОД КАРТЫ ===\r\n";
const char* const kSorvelTitle = "=== СОРВЕЛ ===\r\n";
const char* const kCounterTitle = "=== СЧЕТЧИК ===\r\n";
const char* const kCodeErrorWord = "Ошибка";
const char* const kCodeErrorPrefix = "Ошибка. Код: ";

// ASize limited to 0..AMax, so a code never reaches outside the record.
std::size_t CodeSize(int ASize, int AMax) {
  // Example: a size of 8 for the short layout becomes 5, and a negative size becomes 0.
  return std::size_t(std::clamp(ASize, 0, AMax));
}

std::string Format(const char* AFormat, unsigned long long A1, unsigned long long A2 = 0,
                   unsigned long long A3 = 0) {
  // Every call passes three numbers, and a format that uses fewer leaves the rest unread. Output
  // longer than 127 bytes is cut off.
  char buf[128];
  std::snprintf(buf, sizeof buf, AFormat, A1, A2, A3);
  return buf;
}

}  // namespace

std::string CodeErrorText(int AErrorNo) {
  return kCodeErrorPrefix + std::to_string(AErrorNo);
}

std::optional<int> CodeErrorOf(std::string_view AText) {
  if (AText.rfind(kCodeErrorWord, 0) != 0)
    return std::nullopt;
  // The number after the last colon, when there is one.
  const std::size_t colon = AText.rfind(':');
  std::string tail(colon == std::string_view::npos ? std::string_view() : AText.substr(colon + 1));
  tail.erase(0, tail.find_first_not_of(' '));
  std::int32_t number = 0;
  // Takes the number after the last colon with leading blanks removed. No colon, or a tail
  // TryStrToInt rejects, gives 0. Example: "Ошибка. Код: 12" gives 12.
  return TryStrToInt(tail, number) ? number : 0;
}

std::string SorvelCode(std::uint32_t AEmitent, std::uint16_t AEmission, std::uint32_t AId) {
  // %.10llu pads with zeros. Example: emitent 1, emission 2 and ID 3 give
  // 0000000001-000020000000003.
  return Format("%.10llu-%.5llu%.10llu", AEmitent, AEmission, AId);
}

std::uint32_t TKirenCard::emitent() const {
  return LittleEndian(&data[kEmitentPos], 4);
}
std::uint16_t TKirenCard::emission() const {
  return static_cast<std::uint16_t>(LittleEndian(&data[kEmissionPos], 2));
}
std::uint32_t TKirenCard::id() const {
  return LittleEndian(&data[kIdPos], 4);
}

namespace {

struct TMarkedType {
  TCardType Type;
  std::array<std::uint8_t, 5> Header;
};

constexpr TMarkedType kMarkedTypes[] = {
    {TCardType::Sorvel, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {TCardType::Sorvel_V, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {TCardType::Unknown, {0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    {TCardType::LongCode, {0xFF, 0xFF, 0xFF, 0xFF, 0xFD}},
    {TCardType::Perco_V, {0xFF, 0xFF, 0xFF, 0xEF, 0x1F}},
};

}  // namespace

std::optional<std::array<std::uint8_t, 5>> TKirenCard::Marker(TCardType AType) {
  for (const TMarkedType& marked : kMarkedTypes)
    if (marked.Type == AType)
      return marked.Header;
  return std::nullopt;
}

TCardType TKirenCard::CardType() const {
  // The universal layout is matched on the high nibble of byte 3 alone, since its low nibble (the
  // length) and byte 4 (the kind) vary. A header that matches no marker is taken as a short code.
  if (data[0] == 0xFF && data[1] == 0xFF && data[2] == 0xFF && (data[3] >> 4) == 0xD)
    return TCardType::Universal;
  for (const TMarkedType& marked : kMarkedTypes)
    if (std::equal(marked.Header.begin(), marked.Header.end(), data.begin()))
      return marked.Type;
  return TCardType::ShortCode;
}

std::string TKirenCard::CardCode(TCardType AType, int ASize) const {
  switch (AType) {
    case TCardType::ShortCode: {
      const std::size_t n = CodeSize(ASize, kHeaderSize);
      // Takes the last n header bytes; size 3 gives bytes 2-4.
      return BytesToHex(&data[kHeaderSize - n], n);
    }
    case TCardType::LongCode:
    case TCardType::Perco_V: {
      const std::size_t n = CodeSize(ASize, kCodeEnd);
      // Example: size 10 takes bytes 5-14.
      return BytesToHex(&data[kCodeEnd - n], n);
    }
    case TCardType::Sorvel:
    case TCardType::Sorvel_V: {
      const std::size_t n = CodeSize(ASize, TKirenCard::kSorvelIdSize);
      // At most the four bytes just before byte 15 form the ID, read big-endian, while emitent and
      // emission come from their fixed places.
      const std::uint32_t cardId = BigEndian(&data[kCodeEnd - n], n);
      return SorvelCode(emitent(), emission(), cardId);
    }
    default:
      return {};
  }
}

TUniversalCode TKirenCard::UniversalCode() const {
  TUniversalCode code;
  const std::size_t n = data[3] & 0x0F;
  code.Kind = data[4];
  code.Length = static_cast<int>(n);
  if (code.Error()) {
    code.ErrorNo = static_cast<int>(n);
    return code;
  }
  // CodeStart places the code at the end of a five-byte slot. n = 4 starts at byte 6 (bytes 6-9)
  // and n = 10 at byte 10 (bytes 10-19). n = 15 also starts at 10, so only ten bytes are taken.
  const std::size_t start = TUniversalCode::CodeStart(n);
  // A length of 15 would run past the record: only the bytes inside it are taken.
  const std::size_t end = std::min(start + n, kSize);
  code.Code.assign(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(end));
  // The record keeps the least significant byte first; reversing the bytes puts the most
  // significant first.
  ReverseBytes(code.Code);
  return code;
}

std::string TKirenCard::CardCodeEx() const {
  const TUniversalCode code = UniversalCode();
  if (code.Error())
    return CodeErrorText(code.ErrorNo);
  const std::string x = BytesToHexTrimmed(code.Code);
  // The Sorvel title needs both kind 2 and exactly ten code bytes; any other case gets the plain
  // code title.
  std::string text = (code.Kind == TUniversalCode::kKindSorvel && code.Length == 10)
                         ? std::string(kSorvelTitle) + "ID: " + x
                         : std::string(kCodeTitle) + x;
  if (code.HasValue())
    text = "Карта c value-блоком\r\n" + text;
  return text;
}

std::string TKirenCard::CardValue() const {
  return BytesToHex(&data[kValuePos], 4);
}

std::string TKirenCard::Info(int ASize, TCardType& ACardType) const {
  ACardType = CardType();
  switch (ACardType) {
    case TCardType::ShortCode:
    case TCardType::LongCode:
      return kCodeTitle + CardCode(ACardType, ASize);
    case TCardType::Sorvel:
    case TCardType::Sorvel_V: {
      // Sorvel layouts always take four ID bytes, whatever ASize says.
      std::string text = std::string(kSorvelTitle) +
                         "Код карты: " + CardCode(ACardType, TKirenCard::kSorvelIdSize) + "\r\n" +
                         Format("Эмитент: 0x%.8llX\r\nЭмиссия: 0x%.4llX\r\nID: 0x%.8llX", emitent(),
                                emission(), id());
      if (ACardType == TCardType::Sorvel_V)
        text += "\r\n" + (kCounterTitle + CardValue());
      return text;
    }
    case TCardType::Perco_V:
      return kCodeTitle + CardCode(ACardType, ASize) + "\r\n" + kCounterTitle + CardValue();
    case TCardType::Universal:
      return CardCodeEx();
    // Unknown and any other type give an empty text.
    default:
      return {};
  }
}

void TKirenCardEx::LoadFromBuf(const Bytes& ABuf) {
  // Copying into a zeroed buffer lets a short payload read as zeros instead of reading past its
  // end. Everything after byte 17 becomes the code text, which is empty for a short payload.
  std::uint8_t fixed[FixedSize()] = {};
  const std::size_t have = std::min<std::size_t>(ABuf.size(), FixedSize());
  std::copy_n(ABuf.begin(), have, fixed);
  Status.value = fixed[0];
  std::copy_n(fixed + 1, UID.size(), UID.begin());
  // Byte 0 is the status and bytes 1-7 the UID. Bytes 8-11 are the emitent, 12-13 the emission and
  // 14-17 the value, all big-endian.
  Emitent = BigEndian(fixed + 8, 4);
  Emission = static_cast<std::uint16_t>(BigEndian(fixed + 12, 2));
  Value = BigEndian(fixed + 14, 4);
  buf.assign(ABuf.begin() + std::ptrdiff_t(have), ABuf.end());
}

std::uint32_t TKirenCardEx::ID_4() const {
  return LittleEndian(&UID[3], 4);
}

std::string TKirenCardEx::WID() const {
  return AnsiZToUtf8(buf);
}

std::string TKirenCardEx::Info() const {
  if (!Status.CardIsHere())
    return "Нет информации о карте";
  std::string text;
  if (Status.IsSorvel())
    text =
        std::string(kSorvelTitle) + "Код карты: " + WID() + "\r\n" +
        Format("Эмитент: 0x%.8llX\r\nЭмиссия: 0x%.4llX\r\nID: 0x%.8llX", Emitent, Emission, ID_4());
  else
    text = kCodeTitle + WID();
  // Unlike the code lines, the counter line ends with its own CR LF.
  if (Status.HasValue())
    text += "\r\n" + (kCounterTitle + Format("%.8llX", Value)) + "\r\n";
  return text;
}

}  // namespace kiren
