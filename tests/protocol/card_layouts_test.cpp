#include "protocol/card_layouts.h"

#include <gtest/gtest.h>

namespace kiren {
namespace {

// A layout is found by its own number, and only numbers 1..5 name one.
TEST(CardLayouts, FoundByTheirNumberOnly) {
  for (const TCardLayout& layout : CardLayouts()) {
    ASSERT_EQ(FindCardLayout(layout.Layout), &layout);
    EXPECT_EQ(CardLayoutCaption(layout.Layout), layout.Caption);
  }
  for (const int outside : {0, 6, -1, 0x105}) {
    EXPECT_EQ(FindCardLayout(outside), nullptr) << outside;
    EXPECT_EQ(CardLayoutCaption(outside), "вариант " + std::to_string(outside));
  }
  EXPECT_EQ(CardLayoutsInWords(),
            "1 Сорвел, 2 DEVU, 3 Комбинированный, 4 Пользовательский, 5 Пользовательский + value");
}

}  // namespace
}  // namespace kiren
