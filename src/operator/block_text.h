// What a block means to an operator: a sector trailer's access conditions in words, and a block
// as hexadecimal text with a trailer's keys hidden.
#pragma once

#include <optional>
#include <string>

#include "protocol/records.h"

namespace kiren::op {

// Whether ABlockNo is the key block (trailer) of its sector.
bool IsSectorTrailer(int ABlockNo);

// The access conditions of a trailer block's data in Russian, lines joined by CR LF, with a
// warning when the inverted copies do not match (the sector is then locked for good); nothing
// when ABlockNo is a data block.
std::optional<std::string> TrailerAccessText(int ABlockNo, const TBlock& AData);

// How a trailer's key bytes are shown.
enum class TKeyView {
  Masked,  // "**" in place of each key byte
  Shown,   // in clear, for whoever asked for them
};

// A sector trailer as hexadecimal byte pairs: the access bytes and the user byte as they are,
// the key bytes as AView says ("** ** ** ** ** ** 78 77 88 00 ** ** ** ** ** **").
std::string TrailerHexText(const TBlock& AData, TKeyView AView = TKeyView::Masked);

// Block ABlockNo as hexadecimal byte pairs; a sector trailer as TrailerHexText.
std::string BlockHexText(int ABlockNo, const TBlock& AData, TKeyView AView = TKeyView::Masked);

}  // namespace kiren::op
