/*
 * Renders a block for the operator: for a trailer, its access conditions become words and its hex
 * text shows the key bytes masked or in clear; a data block becomes plain hexadecimal. Each entry
 * point first asks IsSectorTrailer which branch applies.
 */
#include "operator/block_text.h"

#include "base/text_utils.h"
#include "protocol/access_conditions.h"
#include "protocol/protocol.h"
#include "protocol/sectors.h"

namespace kiren::op {

bool IsSectorTrailer(int ABlockNo) {
  return IsTrailerBlock(ABlockNo);
}

std::optional<std::string> TrailerAccessText(int ABlockNo, const TBlock& AData) {
  if (!IsSectorTrailer(ABlockNo))
    return std::nullopt;
  // Bytes 6 to 9 of the trailer feed the decoder; the block number is passed on so the text can
  // name the block.
  const TAccessConditions conditions =
      DecodeAccessConditions(AData[6], AData[7], AData[8], AData[9]);
  return AccessConditionsText(conditions, ABlockNo);
}

std::string TrailerHexText(const TBlock& AData, TKeyView AView) {
  std::string text;
  for (std::size_t i = 0; i < AData.size(); ++i) {
    if (i != 0)
      text += ' ';
    if (AView == TKeyView::Masked && IsTrailerKeyByte(i))
      text += "**";
    else
      AppendHexByte(text, AData[i]);
  }
  return text;
}

std::string BlockHexText(int ABlockNo, const TBlock& AData, TKeyView AView) {
  if (IsSectorTrailer(ABlockNo))
    return TrailerHexText(AData, AView);
  return BytesToHexStr(AData.data(), AData.size());
}

}  // namespace kiren::op
