// A read block's access conditions: only trailers are decoded, 1K and 4K sector sizes; a
// trailer's keys are shown as "**" unless asked for.
#include "operator/block_text.h"

#include <gtest/gtest.h>

namespace kiren::op {
namespace {

// Blocks below 128 close a sector every fourth block (3, 7, 127); from 128 on, every sixteenth
// block does (143, 255). So 128 and 142 are data blocks, and only the trailers get an access text.
TEST(BlockText, OnlyTrailersAreDecoded) {
  const struct {
    int Block;
    bool Trailer;
  } cases[] = {{0, false},   {3, true},    {4, false},  {7, true},  {127, true},
               {128, false}, {142, false}, {143, true}, {255, true}};
  TBlock data{};
  // Bytes 6–8 of a trailer hold the access bytes. The decoded text for block 7 must quote them and
  // speak of block 4, the first data block of that sector.
  data[6] = 0xFF;
  data[7] = 0x07;
  data[8] = 0x80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Block);
    EXPECT_EQ(IsSectorTrailer(c.Block), c.Trailer);
    EXPECT_EQ(TrailerAccessText(c.Block, data).has_value(), c.Trailer);
  }
  const std::string text = TrailerAccessText(7, data).value();
  EXPECT_NE(text.find("FF 07 80"), std::string::npos) << text;
  EXPECT_NE(text.find("Блок 4"), std::string::npos) << text;

  data[8] = 0x81;  // the inverted copies no longer match
  EXPECT_NE(TrailerAccessText(7, data).value().find("Инвертированные копии"), std::string::npos);
}

// Each byte is distinct (0xA0 + index), so the mask's placement is visible: in a trailer, bytes
// 0–5 and 10–15 become "**" while access bytes 6–9 stay. Data blocks 4 and 142 are printed in
// full.
TEST(BlockText, TrailerKeysAreMaskedUnlessShown) {
  TBlock data{};
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::string clear = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";
  const std::string masked = "** ** ** ** ** ** A6 A7 A8 A9 ** ** ** ** ** **";
  const struct {
    int Block;
    TKeyView View;
    std::string Text;
  } cases[] = {
      {7, TKeyView::Masked, masked}, {143, TKeyView::Masked, masked}, {7, TKeyView::Shown, clear},
      {4, TKeyView::Masked, clear},  {142, TKeyView::Masked, clear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Block);
    EXPECT_EQ(BlockHexText(c.Block, data, c.View), c.Text);
  }
  // TrailerHexText is given no block number or view, and it masks the key bytes all the same.
  EXPECT_EQ(TrailerHexText(data), masked);
}

}  // namespace
}  // namespace kiren::op
