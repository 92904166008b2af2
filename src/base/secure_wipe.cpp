#include "base/secure_wipe.h"

namespace kiren {

void SecureWipe(void* AData, std::size_t ASize) {
  // Stores through a volatile pointer are observable behaviour: they are never left out,
  // also not when the memory is freed right after.
  volatile auto* p = static_cast<volatile unsigned char*>(AData);
  for (std::size_t i = 0; i < ASize; ++i)
    p[i] = 0;
}

void SecureWipe(std::string& AText) {
  SecureWipe(AText.data(), AText.size());
  AText.clear();
}

void SecureWipe(std::vector<std::uint8_t>& ABytes) {
  SecureWipe(ABytes.data(), ABytes.size());
  ABytes.clear();
}

}  // namespace kiren
