#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiren {

// UTF-8 <-> code points. A malformed sequence decodes to U+FFFD, one per bad byte.
std::u32string Utf8ToU32(const std::string& AText);
std::string U32ToUtf8(const std::u32string& AText);
void AppendUtf8(std::string& AOut, char32_t ACodePoint);

// The length of the well-formed sequence at AText[AAt] (1..4) with its code point in
// ACodePoint; 0 when the byte there does not start one (ACodePoint is then unspecified).
std::size_t Utf8SequenceAt(std::string_view AText, std::size_t AAt, char32_t& ACodePoint);

}  // namespace kiren
