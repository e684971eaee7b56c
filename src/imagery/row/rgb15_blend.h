#pragma once
// A constant-opacity blend of 15-bit RGB words (three 5-bit fields in bits
// 10-14, 5-9 and 0-4, little-endian), field by field as the 8-bit constant
// blend does bytes: Alpha 0 leaves the row, 255 copies it, else each field is
// ((s A + 128) >> 8) + ((d (255 - A) + 128) >> 8). Bit 15 comes from Src.
//
// Thread rules: pure.
#include <cstdint>

namespace qel {

void BlendConst15(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha);

}  // namespace qel
