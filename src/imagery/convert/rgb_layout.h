#pragma once
// Where the components of the small packed RGB formats lie: the 4-, 8- and
// 16-bit formats whose fields sit inside one unit. Bit positions count from
// the least significant bit of the unit's value; 16-bit units are stored in
// the format's byte order. The layouts are FFmpeg's, so that a picture means
// the same to every converter of this library and to libswscale.
//
// Thread rules: constant data.
#include <cstdint>

#include "imagery/pixel_format.h"

namespace qel::convert {

struct TRgbPacking {
  uint8_t Bytes;     // 1 or 2: the unit; 4-bit formats hold one pixel per nibble of a byte
  bool BigEndian;    // 16-bit units stored high byte first
  uint8_t Shift[4];  // R, G, B, A
  uint8_t Bits[4];   // 0: the component is absent
};

// The packing of f, or null for formats without one (24-bit and wider, or
// not RGB).
const TRgbPacking* RgbPackingOf(EPixelFormat f);

// The byte offsets of R, G, B, A in a pixel of a whole-byte packed RGB format
// (24 and 32 bits); A is 255 for formats without alpha.
struct TByteOrder {
  uint8_t R, G, B, A;
};
TByteOrder ByteOrderOf(EPixelFormat f);

}  // namespace qel::convert
