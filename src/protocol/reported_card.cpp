/*
 * Reduces both card-content records to the common TReportedCard that checks compare. The
 * TKirenCardEx record carries its own flags byte and UID. The TKirenCard record is classified by
 * its Info call, which also yields the panel text, and universal cards fall through to their
 * decoded universal code. TEmissionView records where the reader takes a plain code from: the
 * configuration entry, or the last parameters written, which alone carry the key.
 */
#include "protocol/reported_card.h"

#include "protocol/reader_config.h"

namespace kiren {

namespace {

using TKind = TReportedCard::TKind;

}  // namespace

std::string ContentUid(const std::array<std::uint8_t, 7>& AField) {
  // Three leading zero bytes mark a 4-byte UID. For example, 00 00 00 12 34 56 78 gives
  // "12345678", while a 7-byte UID prints as all 14 digits.
  if (AField[0] == 0 && AField[1] == 0 && AField[2] == 0)
    return BytesToHex(AField.data() + 3, 4);
  return BytesToHex(AField.data(), AField.size());
}

TReportedCard ReportedCard(const TKirenCardEx& ACard) {
  TReportedCard card;
  card.Text = ACard.Info();
  // With no card only Text is filled and Kind stays NoCard.
  if (!ACard.Status.CardIsHere())
    return card;
  card.Uid = ContentUid(ACard.UID);
  const std::string text = ACard.WID();
  card.HasValue = ACard.Status.HasValue();
  card.Code = text;
  // A code error takes precedence over the layout bits: Kind becomes Error, while Uid, Code and
  // HasValue stay filled.
  if (const auto error = ACard.CodeError()) {
    card.Kind = TKind::Error;
    card.ErrorNo = *error;
    return card;
  }
  card.Kind = ACard.Status.IsSorvel()  ? TKind::Sorvel
              : ACard.Status.IsPerco() ? TKind::Perco
                                       : TKind::Code;
  // Only the Sorvel and Perco kinds copy emitent and emission; a plain code leaves both empty.
  if (card.Kind != TKind::Code) {
    card.Emitent = ACard.Emitent;
    card.Emission = ACard.Emission;
  }
  return card;
}

TReportedCard ReportedCard(const TKirenCard& ACard, int ACodeSize) {
  TReportedCard card;
  TCardType type = TCardType::Unknown;
  // Info renders the text and reports the layout through type, and the switch then picks how the
  // code is taken. Unknown returns with Kind still NoCard.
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
      // Sorvel codes use their fixed kSorvelIdSize, while Perco codes use ACodeSize, the size the
      // poll renders with.
      card.Code =
          ACard.CardCode(type, card.Kind == TKind::Sorvel ? TKirenCard::kSorvelIdSize : ACodeSize);
      card.Emitent = ACard.emitent();
      card.Emission = ACard.emission();
      return card;
    case TCardType::Universal:
      break;
  }
  // Universal cards give either an error number or a code with its own value flag, and never an
  // emitent/emission pair.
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

std::optional<TEmissionView> EmissionFromConfig(const TConfig& AConfig) {
  const auto config = EmissionConfigOf(AConfig);
  // Any of the four values missing or outside 0..255 rejects the whole entry rather than giving a
  // partial view. Key stays empty.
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
  // Only the last-written parameters supply a key.
  view.Key = APars.key;
  return view;
}

}  // namespace kiren
