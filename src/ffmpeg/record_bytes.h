#pragma once
// Values at a byte offset inside a record, as the field and option tables
// describe them. They are copied in and out byte for byte, so that nothing is
// assumed about the alignment or type of what lives at the address.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel {

template <class T>
T LoadAt(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

template <class T>
void StoreAt(void* record, size_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

}  // namespace qel
