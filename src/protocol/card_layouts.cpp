/*
 * Holds the five layout entries in one constant table ordered by layout number, so a number maps
 * to its entry by subtracting kMinLayout. The lookup, the caption with its fallback and the help
 * text all read that table.
 */
#include "protocol/card_layouts.h"

#include <array>

namespace kiren {

namespace {

constexpr std::array<TCardLayout, 5> kLayouts{{
    {.Layout = 1,
     .Caption = "Сорвел",
     .HasValue = false,
     .UsesNumbers = true,
     .UsesUserData = false,
     .Report = TReportKind::Sorvel},
    {.Layout = 2,
     .Caption = "DEVU",
     .HasValue = true,
     .UsesNumbers = false,
     .UsesUserData = false,
     .Report = TReportKind::Perco},
    {.Layout = 3,
     .Caption = "Комбинированный",
     .HasValue = true,
     .UsesNumbers = true,
     .UsesUserData = false,
     .Report = TReportKind::Sorvel},
    {.Layout = 4,
     .Caption = "Пользовательский",
     .HasValue = false,
     .UsesNumbers = false,
     .UsesUserData = true,
     .Report = TReportKind::Code},
    {.Layout = 5,
     .Caption = "Пользовательский + value",
     .HasValue = true,
     .UsesNumbers = false,
     .UsesUserData = true,
     .Report = TReportKind::Code},
}};

// FindCardLayout indexes by number minus kMinLayout, so the first and last entries must carry
// kMinLayout and kMaxLayout.
static_assert(kLayouts.front().Layout == kMinLayout && kLayouts.back().Layout == kMaxLayout);

}  // namespace

std::span<const TCardLayout> CardLayouts() {
  return kLayouts;
}

const TCardLayout* FindCardLayout(int ALayout) {
  if (ALayout < kMinLayout || ALayout > kMaxLayout)
    return nullptr;
  // Layout 3 gives index 2, the third entry.
  return &kLayouts[static_cast<std::size_t>(ALayout - kMinLayout)];
}

std::string CardLayoutCaption(int ALayout) {
  const TCardLayout* layout = FindCardLayout(ALayout);
  // A number outside the table still gets a caption: 7 gives "вариант 7".
  return layout ? layout->Caption : "вариант " + std::to_string(ALayout);
}

std::string CardLayoutsInWords() {
  std::string text;
  for (const TCardLayout& layout : kLayouts)
    text += (text.empty() ? "" : ", ") + std::to_string(layout.Layout) + " " + layout.Caption;
  return text;
}

}  // namespace kiren
