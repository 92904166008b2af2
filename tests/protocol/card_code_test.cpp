/*
 * Checks NormalizeCodeHex on a table: accepted texts become uppercase hex with no 0x prefix,
 * spaces or leading zeros, all-zero texts become one 0, and empty, bare-prefix, non-hex or signed
 * texts give no value.
 */
#include "protocol/card_code.h"

#include <gtest/gtest.h>

namespace kiren {
namespace {

TEST(CardCode, NormalForm) {
  const struct {
    const char* text;
    std::optional<std::string> hex;
  } cases[] = {
      {"12C", "12C"},
      {"0x012c", "12C"},
      {"00 01 2C", "12C"},
      {"0000", "0"},
      {"0X0", "0"},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12G", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", "12"},
      {"FFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeCodeHex(c.text), c.hex) << c.text;
}

}  // namespace
}  // namespace kiren
