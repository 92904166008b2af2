// The five layouts a card is issued in (command 0xA7): what each one means, in one table read by
// the request builder, the checks, the issuing service, the window, kiren-cli and the virtual
// reader. "Layout" is the name of the layout number throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kiren {

// What the reader reports about the card in its field (the card-content answers). A layout's
// entry says which of the last three the reader reports for a card issued in it.
enum class TReportKind {
  NoCard,  // the reader sees no card
  Error,   // the reader sees the card but cannot read its code
  Code,    // a card code: a plain one, or the user data of a user layout
  Sorvel,  // a Sorvel-type layout: emitent, emission and the card's ID
  Perco,   // a PERCo-type layout: the code taken from emitent, emission and ID
};

struct TCardLayout {
  int Layout;           // the number the issue command carries
  const char* Caption;  // as the window and kiren-cli list it
  // Block 10 is a value block; the issue command's 4-byte value field is then FF FF FF FF,
  // else 00 00 00 00.
  bool HasValue;
  bool UsesNumbers;    // the operator gives the emitent and the emission
  bool UsesUserData;   // the operator gives user data
  TReportKind Report;  // Code, Sorvel or Perco
};

inline constexpr int kMinLayout = 1;
inline constexpr int kMaxLayout = 5;

// Ranges of the fields a layout uses. Emitent and emission: a number in range, or a text of at
// most as many characters as the field has bytes; user data: hexadecimal bytes.
inline constexpr std::int32_t kMaxEmitent = 2147483647;
inline constexpr std::int32_t kMaxEmission = 65535;
inline constexpr std::size_t kEmitentBytes = 4;
inline constexpr std::size_t kEmissionBytes = 2;
inline constexpr int kMaxUserDataBytes = 10;

// All layouts, in the order of their numbers 1..5.
std::span<const TCardLayout> CardLayouts();

// The layout of a number; nullptr outside 1..5.
const TCardLayout* FindCardLayout(int ALayout);

// Russian caption of a layout; "вариант N" for a number outside 1..5.
std::string CardLayoutCaption(int ALayout);

// The layouts as kiren-cli's help lists them: "1 Сорвел, 2 DEVU, ...".
std::string CardLayoutsInWords();

}  // namespace kiren
