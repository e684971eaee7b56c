#pragma once
// Fixed-size fields in a given byte order, read from and written to bytes at
// any alignment: the little-endian fields of zip records, PE images and
// registry data, and both orders of the 9- to 16-bit pixel samples.
//
// Each load and store is one memcpy and, when the order differs from the
// machine's, one byte swap; compilers turn both into a single move (or movbe).
// Header-only, pure and thread-safe. Callers check the bounds: a load reads
// exactly the field's size from p.
#include <bit>
#include <cstdint>
#include <cstring>

namespace qel {

enum class ByteOrder : uint8_t { kLittle, kBig };

inline constexpr ByteOrder kNativeByteOrder =
    std::endian::native == std::endian::little ? ByteOrder::kLittle : ByteOrder::kBig;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");

constexpr uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint64_t SwapBytes64(uint64_t v) {
  return (uint64_t{SwapBytes32(static_cast<uint32_t>(v))} << 32) | SwapBytes32(static_cast<uint32_t>(v >> 32));
}

namespace byte_order_detail {

template <typename T>
constexpr T Swap(T v) {
  if constexpr (sizeof(T) == 2)
    return SwapBytes16(v);
  else if constexpr (sizeof(T) == 4)
    return SwapBytes32(v);
  else
    return SwapBytes64(v);
}

template <typename T>
inline T Load(const void* p, ByteOrder order) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return order == kNativeByteOrder ? v : Swap(v);
}

template <typename T>
inline void Store(void* p, T v, ByteOrder order) {
  if (order != kNativeByteOrder) v = Swap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order_detail

// ---- loads and stores in a byte order chosen at run time ------------------------
inline uint16_t Load16(const void* p, ByteOrder order) { return byte_order_detail::Load<uint16_t>(p, order); }
inline uint32_t Load32(const void* p, ByteOrder order) { return byte_order_detail::Load<uint32_t>(p, order); }
inline uint64_t Load64(const void* p, ByteOrder order) { return byte_order_detail::Load<uint64_t>(p, order); }
inline void Store16(void* p, uint16_t v, ByteOrder order) { byte_order_detail::Store(p, v, order); }
inline void Store32(void* p, uint32_t v, ByteOrder order) { byte_order_detail::Store(p, v, order); }
inline void Store64(void* p, uint64_t v, ByteOrder order) { byte_order_detail::Store(p, v, order); }

// ---- little endian ----------------------------------------------------------------
inline uint16_t LoadLE16(const void* p) { return Load16(p, ByteOrder::kLittle); }
inline uint32_t LoadLE32(const void* p) { return Load32(p, ByteOrder::kLittle); }
inline uint64_t LoadLE64(const void* p) { return Load64(p, ByteOrder::kLittle); }
inline void StoreLE16(void* p, uint16_t v) { Store16(p, v, ByteOrder::kLittle); }
inline void StoreLE32(void* p, uint32_t v) { Store32(p, v, ByteOrder::kLittle); }
inline void StoreLE64(void* p, uint64_t v) { Store64(p, v, ByteOrder::kLittle); }

// ---- big endian -------------------------------------------------------------------
inline uint16_t LoadBE16(const void* p) { return Load16(p, ByteOrder::kBig); }
inline uint32_t LoadBE32(const void* p) { return Load32(p, ByteOrder::kBig); }
inline uint64_t LoadBE64(const void* p) { return Load64(p, ByteOrder::kBig); }
inline void StoreBE16(void* p, uint16_t v) { Store16(p, v, ByteOrder::kBig); }
inline void StoreBE32(void* p, uint32_t v) { Store32(p, v, ByteOrder::kBig); }
inline void StoreBE64(void* p, uint64_t v) { Store64(p, v, ByteOrder::kBig); }

// ---- appending fields to a byte buffer (std::string or std::vector<uint8_t>) --------
template <typename Bytes>
void AppendLE16(Bytes& out, uint16_t v) {
  unsigned char b[2];
  StoreLE16(b, v);
  out.insert(out.end(), b, b + sizeof b);
}
template <typename Bytes>
void AppendLE32(Bytes& out, uint32_t v) {
  unsigned char b[4];
  StoreLE32(b, v);
  out.insert(out.end(), b, b + sizeof b);
}
template <typename Bytes>
void AppendLE64(Bytes& out, uint64_t v) {
  unsigned char b[8];
  StoreLE64(b, v);
  out.insert(out.end(), b, b + sizeof b);
}

}  // namespace qel
