// Single-field reads and writes under a mutex, for settings one thread writes and another reads.
#pragma once

#include <mutex>

namespace kiren {

template <class T>
T ReadLocked(std::mutex& AMutex, const T& AField) {
  std::lock_guard<std::mutex> lock(AMutex);
  return AField;
}

template <class T>
void WriteLocked(std::mutex& AMutex, T& AField, const T& AValue) {
  std::lock_guard<std::mutex> lock(AMutex);
  AField = AValue;
}

}  // namespace kiren
