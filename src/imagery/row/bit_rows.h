#pragma once
// Rows of pixels smaller than a byte (1- and 4-bit packed formats). A
// rectangle whose left edge or width is not a multiple of the pixels per
// byte starts or ends inside a byte that also holds pixels outside it.
//
// Where a pixel lies in its byte is one fact of the library, used by the
// converters that write such rows, by the fills and by the copies:
// - 1-bit pixels run from the most significant bit down (the first pixel of
//   a byte is bit 7), as in the monochrome formats everywhere;
// - 4-bit pixels run from the low nibble up (the first pixel of a byte is
//   bits 0..3, the second bits 4..7), each nibble's bits keeping their own
//   significance.
//
// Thread rules: pure.
#include <cstdint>

namespace qel {

enum class TBitOrder : uint8_t { MsbFirst, LowNibbleFirst };

// The order of a row of bits_per_pixel-bit pixels.
constexpr TBitOrder BitOrderOf(int bits_per_pixel) {
  return bits_per_pixel == 4 ? TBitOrder::LowNibbleFirst : TBitOrder::MsbFirst;
}

// The shift from the least significant bit of its byte of the field of
// pixel x in a row of bits_per_pixel-bit pixels (1 or 4).
constexpr int PixelShiftInByte(int bits_per_pixel, int64_t x) {
  const int slot = static_cast<int>(x % (8 / bits_per_pixel));
  return BitOrderOf(bits_per_pixel) == TBitOrder::LowNibbleFirst ? slot * bits_per_pixel
                                                                  : 8 - bits_per_pixel * (slot + 1);
}

// Pixel x of a row of bits_per_pixel-bit pixels (1 or 4), and the setting
// of it to value's low bits (the byte's other pixels keep theirs).
constexpr int BitPixel(const uint8_t* row, int64_t x, int bits_per_pixel) {
  return row[x * bits_per_pixel / 8] >> PixelShiftInByte(bits_per_pixel, x) & ((1 << bits_per_pixel) - 1);
}
constexpr void SetBitPixel(uint8_t* row, int64_t x, int bits_per_pixel, int value) {
  const int shift = PixelShiftInByte(bits_per_pixel, x), mask = (1 << bits_per_pixel) - 1;
  uint8_t& b = row[x * bits_per_pixel / 8];
  b = static_cast<uint8_t>((b & ~(mask << shift)) | (value & mask) << shift);
}

// Moves `bits` bits from src, starting src_bit bits into it, to dst,
// starting dst_bit bits into it. Bits are counted in the row's order: from
// the most significant bit of each byte for MsbFirst; for LowNibbleFirst
// the low nibble's bits (from bit 3 down) before the high nibble's (from
// bit 7 down). The bits of dst's first and last bytes outside the range
// keep their values, and src is read only in the bytes that hold the range.
// The two rows may overlap only when src_bit and dst_bit agree modulo 8.
void CopyBitRow(const uint8_t* src, int64_t src_bit, uint8_t* dst, int64_t dst_bit, int64_t bits, TBitOrder order);

}  // namespace qel
