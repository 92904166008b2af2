#include "sim/card_content.h"

#include <algorithm>
#include <string>

#include "base/codepage.h"
#include "base/text_utils.h"
#include "protocol/card_content.h"
#include "protocol/card_layouts.h"
#include "protocol/records.h"

namespace kiren::sim {

namespace {

// Error numbers the reader reports when it cannot read a card code.
constexpr int kErrNoBlock = 1;
constexpr int kErrAuth = 2;
constexpr int kErrDenied = 3;
// Kind byte of a universal record holding a plain code (no value block).
constexpr std::uint8_t kKindCode = 0x00;

void AppendBE(Bytes& AOut, std::uint32_t AValue, int ASize) {
  for (int i = ASize - 1; i >= 0; --i)
    AOut.push_back(static_cast<std::uint8_t>(AValue >> (8 * i)));
}

// UID in the 7-byte field of the card-content answer: shorter UIDs are right-aligned, so the
// last four bytes are always the card's ID.
std::array<std::uint8_t, 7> Uid7(const TCard& ACard) {
  std::array<std::uint8_t, 7> uid{};
  const Bytes& u = ACard.UID();
  const std::size_t n = std::min<std::size_t>(u.size(), uid.size());
  std::copy_n(u.end() - static_cast<std::ptrdiff_t>(n), n,
              uid.end() - static_cast<std::ptrdiff_t>(n));
  return uid;
}

// What the reader finds on the card for the card-content commands.
struct TContent {
  enum TKind { None, Error, Plain, Uid, Issued } Kind = None;
  int Err = 0;
  Bytes Code;
  TIssuedLayout Layout;
};

TContent ReadPlainCode(const TCard& ACard, const TEmissionParams& AParams) {
  TContent content;
  TBlock16 block{};
  TAccessResult res = ACard.Read(AParams.BlockNo, TKeySlot::A, AParams.Key, block);
  if (res != TAccessResult::Ok && res != TAccessResult::NoBlock) {
    const TAccessResult resB = ACard.Read(AParams.BlockNo, TKeySlot::B, AParams.Key, block);
    if (resB == TAccessResult::Ok || resB == TAccessResult::Denied)
      res = resB;
  }
  if (res != TAccessResult::Ok) {
    content.Kind = TContent::Error;
    content.Err = res == TAccessResult::NoBlock      ? kErrNoBlock
                  : res == TAccessResult::AuthFailed ? kErrAuth
                                                     : kErrDenied;
    return content;
  }
  // Parameters set through the API may ask for more than the answers can carry: the reader
  // never takes more than the emission size limit.
  const std::size_t size = std::min<std::size_t>(AParams.Size, kMaxEmissionSize);
  const std::size_t from = std::min<std::size_t>(AParams.Offset, block.size());
  const std::size_t to = std::min<std::size_t>(from + size, block.size());
  content.Kind = TContent::Plain;
  content.Code.assign(block.begin() + static_cast<std::ptrdiff_t>(from),
                      block.begin() + static_cast<std::ptrdiff_t>(to));
  if (AParams.Lbs == 1)
    ReverseBytes(content.Code);
  return content;
}

// Universal record: FF FF FF Dn kind, then the n code bytes in reverse order where the
// record format places them (see the universal layout of the 0x50 answer).
Bytes UniversalRecord(const Bytes& ACode, std::uint8_t AKind) {
  const std::size_t n = std::min<std::size_t>(ACode.size(), 14);
  Bytes rec(20, 0x00);
  rec[0] = rec[1] = rec[2] = 0xFF;
  rec[3] = static_cast<std::uint8_t>(0xD0 | n);
  rec[4] = AKind;
  const std::size_t start = TUniversalCode::CodeStart(n);
  for (std::size_t i = 0; i < n; ++i)
    rec[start + i] = ACode[n - 1 - i];
  const std::size_t end = n == 0 ? 10 : start + n;
  rec.resize(end <= 5 ? 5 : end <= 10 ? 10 : end <= 15 ? 15 : 20);
  return rec;
}

std::string SorvelCodeText(const TIssuedLayout& ALayout, const std::array<std::uint8_t, 7>& AUid) {
  const std::uint32_t id =
      static_cast<std::uint32_t>(AUid[3]) << 24 | AUid[4] << 16 | AUid[5] << 8 | AUid[6];
  return SorvelCode(ALayout.Emitent, ALayout.Emission, id);
}

// Emitent and emission little-endian, then the ID bytes (bytes 5 to 14 of the 0x50 record).
Bytes LayoutRegion(const TIssuedLayout& ALayout, const std::array<std::uint8_t, 7>& AUid) {
  Bytes region;
  for (int i = 0; i < 4; ++i)
    region.push_back(static_cast<std::uint8_t>(ALayout.Emitent >> (8 * i)));
  for (int i = 0; i < 2; ++i)
    region.push_back(static_cast<std::uint8_t>(ALayout.Emission >> (8 * i)));
  region.insert(region.end(), AUid.begin() + 3, AUid.end());
  return region;
}

TContent ReadContent(const TCard& ACard, const TContentSettings& ASettings) {
  TContent content;
  if (!ACard.IsClassic()) {
    content.Kind = TContent::Uid;
    content.Code = ACard.UID();
    return content;
  }
  if (ASettings.EmissionPrior != 1) {
    if (auto layout = ReadLayout(ACard, ASettings.Keys)) {
      content.Kind = TContent::Issued;
      content.Layout = *layout;
      return content;
    }
  }
  return ReadPlainCode(ACard, ASettings.Emission);
}

// The header of a marked record type, as the decoder reads it back.
Bytes Marked(TCardType AType) {
  const auto marker = TKirenCard::Marker(AType);
  return marker ? Bytes(marker->begin(), marker->end()) : Bytes{};
}

Bytes PlainRecord(const Bytes& ACode, std::uint8_t AMode) {
  if (AMode == 1)
    return UniversalRecord(ACode, kKindCode);
  const std::size_t n = ACode.size();
  if (n <= 5) {
    Bytes rec(5, 0x00);
    std::copy(ACode.begin(), ACode.end(), rec.end() - static_cast<std::ptrdiff_t>(n));
    // A short code that starts like a layout marker goes out in the long form.
    if (!(rec[0] == 0xFF && rec[1] == 0xFF && rec[2] == 0xFF))
      return rec;
  }
  Bytes rec = Marked(TCardType::LongCode);
  rec.resize(15, 0x00);
  std::copy(ACode.begin(), ACode.end(), rec.end() - static_cast<std::ptrdiff_t>(n));
  return rec;
}

// The record type of a layout the reader reports by its numbers: the Sorvel-type ones with or
// without a value block, the one Perco-type layout with it.
TCardType NumbersRecordType(const TCardLayout& ALayout) {
  if (ALayout.Report == TReportKind::Sorvel)
    return ALayout.HasValue ? TCardType::Sorvel_V : TCardType::Sorvel;
  return TCardType::Perco_V;
}

Bytes IssuedRecord(const TIssuedLayout& ALayout, const std::array<std::uint8_t, 7>& AUid) {
  const TCardLayout* meaning = FindCardLayout(ALayout.Layout);
  if (!meaning)
    return Marked(TCardType::Unknown);
  if (meaning->Report == TReportKind::Code)
    return UniversalRecord(ALayout.UserData,
                           meaning->HasValue ? TUniversalCode::kKindValue : kKindCode);
  Bytes rec = Marked(NumbersRecordType(*meaning));
  const Bytes region = LayoutRegion(ALayout, AUid);
  rec.insert(rec.end(), region.begin(), region.end());
  if (meaning->HasValue) {
    AppendBE(rec, ALayout.Value, 4);
    rec.push_back(0x00);
  }
  return rec;
}

}  // namespace

std::optional<TIssuedLayout> ReadLayout(const TCard& ACard, const std::vector<TKey6>& AKeys) {
  if (!ACard.IsClassic() || ACard.BlockCount() <= kValueBlock)
    return std::nullopt;
  for (const TKey6& key : AKeys) {
    for (TKeySlot slot : {TKeySlot::A, TKeySlot::B}) {
      TBlock16 b8, b9, b10;
      if (ACard.Read(kLayoutBlock, slot, key, b8) == TAccessResult::Ok &&
          ACard.Read(kUserDataBlock, slot, key, b9) == TAccessResult::Ok &&
          ACard.Read(kValueBlock, slot, key, b10) == TAccessResult::Ok) {
        return TIssuedLayout::Decode(b8, b9, b10);
      }
    }
  }
  return std::nullopt;
}

Bytes EncodeKirenCard(const std::optional<TCard>& ACard, const TContentSettings& ASettings) {
  if (!ACard)
    return Marked(TCardType::Unknown);
  const TContent c = ReadContent(*ACard, ASettings);
  switch (c.Kind) {
    case TContent::None:
      break;
    case TContent::Error: {
      Bytes rec(10, 0x00);
      rec[0] = rec[1] = rec[2] = 0xFF;
      rec[3] = static_cast<std::uint8_t>(0xD0 | c.Err);
      rec[4] = TUniversalCode::kKindError;
      return rec;
    }
    case TContent::Uid:
      return UniversalRecord(c.Code, kKindCode);
    case TContent::Plain:
      return PlainRecord(c.Code, ASettings.Mode);
    case TContent::Issued:
      return IssuedRecord(c.Layout, Uid7(*ACard));
  }
  return Marked(TCardType::Unknown);
}

Bytes EncodeKirenCardEx(const std::optional<TCard>& ACard, const TContentSettings& ASettings) {
  Bytes out(18, 0x00);
  if (!ACard)
    return out;
  const auto uid = Uid7(*ACard);
  std::copy(uid.begin(), uid.end(), out.begin() + 1);
  const TContent c = ReadContent(*ACard, ASettings);
  std::uint8_t flags = 0x01;
  std::string text;
  switch (c.Kind) {
    case TContent::None:
      break;
    case TContent::Error:
      flags = 0x10;  // card in the field, content not readable
      text = CodeErrorText(c.Err);
      break;
    case TContent::Uid:
      text = BytesToHexTrimmed(c.Code);
      break;
    case TContent::Plain:
      text = ASettings.Mode == 1 ? BytesToHexTrimmed(c.Code) : BytesToHex(c.Code);
      break;
    case TContent::Issued: {
      const TIssuedLayout& l = c.Layout;
      const TCardLayout* layout = FindCardLayout(l.Layout);
      switch (layout ? layout->Report : TReportKind::Code) {
        case TReportKind::Sorvel:
          flags |= 0x02;
          text = SorvelCodeText(l, uid);
          break;
        case TReportKind::Perco: {
          flags |= 0x08;
          const Bytes region = LayoutRegion(l, uid);
          const std::size_t n = std::clamp<std::size_t>(ASettings.Emission.Size, 1, region.size());
          text = BytesToHex(region.data() + region.size() - n, n);
          break;
        }
        case TReportKind::Code:
        case TReportKind::NoCard:  // a layout's entry names neither
        case TReportKind::Error:
          text = BytesToHexTrimmed(l.UserData);
          break;
      }
      if (l.HasValue())
        flags |= 0x04;
      out[0] = flags;
      Bytes numbers;
      AppendBE(numbers, l.Emitent, 4);
      AppendBE(numbers, l.Emission, 2);
      AppendBE(numbers, l.HasValue() ? l.Value : 0, 4);
      std::copy(numbers.begin(), numbers.end(), out.begin() + 8);
      break;
    }
  }
  out[0] = flags;
  const Bytes encoded = EncodeText(text);
  out.insert(out.end(), encoded.begin(), encoded.end());
  return out;
}

}  // namespace kiren::sim
