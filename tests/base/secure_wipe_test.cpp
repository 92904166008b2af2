// Key holders clear the memory that held a key when they end.
#include "base/secure_wipe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kiren {
namespace {

TEST(SecureWipe, LeavesZerosAndEmptyContainers) {
  std::array<std::uint8_t, 6> key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  SecureWipe(key);
  EXPECT_EQ(key, (std::array<std::uint8_t, 6>{}));

  std::string text = "A0 A1 A2 A3 A4 A5 B0 B1 B2 B3 B4 B5";  // beyond the small-string buffer
  SecureWipe(text.data(), text.size());
  EXPECT_EQ(text, std::string(35, '\0'));
  text = "FF FF FF FF FF FF";
  SecureWipe(text);
  EXPECT_TRUE(text.empty());

  std::vector<std::uint8_t> bytes{1, 2, 3};
  SecureWipe(bytes);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace kiren
