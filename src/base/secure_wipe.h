// Clearing memory that held a key, in a way the compiler does not leave out as a dead store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiren {

// Sets ASize bytes at AData to zero.
void SecureWipe(void* AData, std::size_t ASize);

template <class T, std::size_t N>
void SecureWipe(std::array<T, N>& AData) {
  SecureWipe(AData.data(), sizeof(T) * N);
}

// Zeroes the characters (or bytes) and leaves the container empty.
void SecureWipe(std::string& AText);
void SecureWipe(std::vector<std::uint8_t>& ABytes);

}  // namespace kiren
