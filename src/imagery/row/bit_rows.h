#pragma once
// Rows of pixels smaller than a byte (1- and 4-bit packed formats): their
// pixels lie from the most significant bit of each byte on, so a rectangle
// whose left edge or width is not a multiple of the pixels per byte starts or
// ends inside a byte that also holds pixels outside it.
//
// Thread rules: pure.
#include <cstdint>

namespace qel {

// Moves `bits` bits from src, starting src_bit bits into it, to dst,
// starting dst_bit bits into it; bits are counted from the most significant
// of each byte. The bits of dst's first and last bytes outside the range keep
// their values, and src is read only in the bytes that hold the range. The
// two rows may overlap only when src_bit and dst_bit agree modulo 8.
void CopyBitRow(const uint8_t* src, int64_t src_bit, uint8_t* dst, int64_t dst_bit, int64_t bits);

}  // namespace qel
