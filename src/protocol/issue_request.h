// An issue request (command 0xA7) as typed values, and the conversions of the operator's texts
// into them. The operator layer builds the request once; everything below it carries it as is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "protocol/records.h"

namespace kiren {

struct TIssueRequest {
  int Layout = 1;  // see card_layouts.h
  std::uint32_t Emitent = 0;
  std::uint16_t Emission = 0;
  TKey FactoryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes UserData;

  ~TIssueRequest() { SecureWipe(FactoryKey); }
};

// An emitent or emission text as the issue command sends it in ASize bytes: a signed 32-bit
// number (its first ASize little-endian bytes) or a text of at most ASize characters
// (Windows-1251), zero-padded to ASize. Empty for an empty text or anything else.
std::optional<Bytes> IssueCodeBytes(const std::string& AText, std::size_t ASize);
// The same bytes (at most four) read as a little-endian number.
std::optional<std::uint32_t> IssueCodeValue(const std::string& AText, std::size_t ASize);

// User data: hexadecimal pairs from the first character on, a last single digit is one byte.
// Empty for a pair that is not hexadecimal.
std::optional<Bytes> IssueUserData(const std::string& AText);

}  // namespace kiren
