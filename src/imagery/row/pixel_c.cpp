// The plain pixel routines: the reference every other variant is tested
// against, and the code the SIMD variants finish their rows with.
#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void Move_C(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  if (Count != 0) std::memmove(Dst, Src, Count);
}

void FillWords_C(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  if (Count & 1) {
    Store16(Dst, static_cast<uint16_t>(Value));
    Dst += 2;
  }
  for (uint32_t i = 0; i < Count / 2; ++i) Store32(Dst + 4 * size_t{i}, Value);
}

void FillTriples_C(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  // Eight copies of the pixel make a 24-byte block of three 8-byte units.
  // (The 32-bit original moved them through the x87 unit and re-initialised
  // it afterwards; 64-bit code has plain 8-byte moves and leaves it alone.)
  uint8_t pattern[24];
  for (int i = 0; i < 8; ++i) {
    pattern[3 * i] = static_cast<uint8_t>(Value);
    pattern[3 * i + 1] = static_cast<uint8_t>(Value >> 8);
    pattern[3 * i + 2] = static_cast<uint8_t>(Value >> 16);
  }
  for (uint32_t b = 0; b < Count / 8; ++b, Dst += 24) std::memcpy(Dst, pattern, 24);
  for (uint32_t i = 0; i < Count % 8; ++i, Dst += 3) {
    Store16(Dst, static_cast<uint16_t>(Value));
    Dst[2] = static_cast<uint8_t>(Value >> 16);
  }
}

void FillDWords_C(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  for (uint32_t i = 0; i < Count; ++i) Store32(Dst + 4 * size_t{i}, Value);
}

void FillByteLane_C(uint8_t* Dst, uint32_t Count, uint32_t Lane, uint32_t Value) {
  const uint8_t v = static_cast<uint8_t>(Value);
  uint8_t* p = Dst + (Lane & 3);
  uint32_t n = Count;
  for (; n >= 16; n -= 16, p += 64)
    for (int i = 0; i < 16; ++i) p[4 * i] = v;
  for (uint32_t i = 0; i < n; ++i) p[4 * i] = v;
}

void SubSample_C(const uint8_t* Src, uint8_t* Dst, int32_t width, int32_t SrcStride, int32_t XShift, int32_t YShift) {
  if (width <= 0) return;
  const ptrdiff_t s = SrcStride;
  switch (((XShift & 3) << 2) | (YShift & 3)) {
    case 0x0:
      std::memcpy(Dst, Src, static_cast<size_t>(width));
      break;
    case 0x1:
      for (ptrdiff_t i = 0; i < width; ++i) Dst[i] = static_cast<uint8_t>((Src[i] + Src[i + s]) >> 1);
      break;
    case 0x4:
      for (ptrdiff_t i = 0; i < width; ++i) Dst[i] = static_cast<uint8_t>((Src[2 * i] + Src[2 * i + 1]) >> 1);
      break;
    case 0x5:
      for (ptrdiff_t i = 0; i < width; ++i)
        Dst[i] = static_cast<uint8_t>((Src[2 * i] + Src[2 * i + 1] + Src[2 * i + s] + Src[2 * i + 1 + s]) >> 2);
      break;
    case 0x8:
      for (ptrdiff_t i = 0; i < width; ++i) {
        const uint8_t* p = Src + 4 * i;
        Dst[i] = static_cast<uint8_t>((p[0] + p[1] + p[2] + p[3]) >> 2);
      }
      break;
    case 0xA:
      for (ptrdiff_t i = 0; i < width; ++i) {
        int sum = 0;
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) sum += Src[r * s + 4 * i + c];
        Dst[i] = static_cast<uint8_t>(sum >> 4);
      }
      break;
    default:  // no such box: Dst stays as it is
      break;
  }
}

void SplitUV_C(const uint8_t* Src, uint8_t* DstU, uint8_t* DstV, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) {
    DstU[i] = Src[2 * size_t{i}];
    DstV[i] = Src[2 * size_t{i} + 1];
  }
}

void MergeUV_C(uint8_t* Dst, const uint8_t* SrcU, const uint8_t* SrcV, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) {
    Dst[2 * size_t{i}] = SrcU[i];
    Dst[2 * size_t{i} + 1] = SrcV[i];
  }
}

void DeinterlaceLine_C(const uint8_t* Row0, const uint8_t* Row1, const uint8_t* Row2, const uint8_t* Row3,
                       const uint8_t* Row4, uint8_t* Dst, uint32_t Count, int32_t Low, int32_t High) {
  for (uint32_t i = 0; i < Count; ++i) {
    int32_t v = (-Row0[i] + 4 * Row1[i] + 2 * Row2[i] + 4 * Row3[i] - Row4[i] + 4) >> 3;
    if (v > High) v = High;
    if (v < Low) v = Low;
    // Bounds outside a byte's range would otherwise wrap around.
    Dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace qel
