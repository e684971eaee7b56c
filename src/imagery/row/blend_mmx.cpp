// The MMX tier of the blends as plain code: the same 16-bit lane arithmetic,
// the same weights (the 32-bit blends fetch theirs from the unit's word table
// of 0 ... 256, hence no + 1 for the master-scaled blend) and the same split
// into blocks and leftovers: the 32-bit blends do two pixels a step and an
// odd last pixel with a one-pixel step of the same arithmetic, the 8-bit
// blends eight bytes a step and the rest with the plain code.
#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

// One byte in its 16-bit lane: ((s - d) w + (d << 8)) >> 8, wrapping as the
// lane multiply and add do, which is (s w + d (256 - w)) >> 8. Kept in 32-bit
// arithmetic and masked: a 16-bit temporary made the compiler go through the
// stack with a byte store and a word load, a stalled store forward per byte.
inline uint8_t Lerp(uint8_t s, uint8_t d, uint32_t w) {
  const uint32_t t = (static_cast<uint32_t>((int{s} - int{d}) * static_cast<int>(w)) + (uint32_t{d} << 8)) & 0xFFFFu;
  return static_cast<uint8_t>(t >> 8);
}

inline void LerpPixel(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (int b = 0; b < 4; ++b) d[b] = Lerp(s[b], d[b], w);
}

// Two pixels a step, then the one-pixel step; weight(alpha) gives a pixel's
// weight from its alpha byte.
template <int kAlphaByte, class TWeight>
void Blend32(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight weight) {
  const size_t pairs = Count / 2;
  for (size_t p = 0; p < pairs; ++p)
    for (size_t i = 2 * p; i < 2 * p + 2; ++i) LerpPixel(Src + 4 * i, Dst + 4 * i, weight(Src[4 * i + kAlphaByte]));
  if (Count & 1) {
    const size_t i = Count - 1;
    LerpPixel(Src + 4 * i, Dst + 4 * i, weight(Src[4 * i + kAlphaByte]));
  }
}

// Eight bytes a step with weight(i); returns the bytes done.
template <class TWeight>
uint32_t Blend8Blocks(const uint8_t* Src, uint8_t* Dst, uint32_t Count, TWeight weight) {
  const uint32_t main = Count / 8 * 8;
  for (uint32_t i = 0; i < main; ++i) Dst[i] = Lerp(Src[i], Dst[i], weight(i));
  return main;
}

}  // namespace

void BlendOver32Msb_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  Blend32<3>(Src, Dst, Count, [](uint32_t a) { return a + 1; });
}
void BlendOver32Lsb_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count) {
  Blend32<0>(Src, Dst, Count, [](uint32_t a) { return a + 1; });
}

void BlendOverConst32Msb_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  Blend32<3>(Src, Dst, Count, [Master](uint32_t a) { return (a * (Master + 1)) >> 8; });
}
void BlendOverConst32Lsb_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Master) {
  Blend32<0>(Src, Dst, Count, [Master](uint32_t a) { return (a * (Master + 1)) >> 8; });
}

void BlendConst32_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  Blend32<0>(Src, Dst, Count, [Alpha](uint32_t) { return Alpha + 1; });
}

void BlendMask8_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask) {
  const uint32_t done = Blend8Blocks(Src, Dst, Count, [Mask](uint32_t i) { return Mask[i] + 1u; });
  BlendMask8_C(Src + done, Dst + done, Count - done, Mask + done);
}

void BlendConst8_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  const uint32_t done = Blend8Blocks(Src, Dst, Count, [Alpha](uint32_t) { return Alpha + 1; });
  BlendConst8_C(Src + done, Dst + done, Count - done, Alpha);
}

void BlendMaskConst8_MMX(const uint8_t* Src, uint8_t* Dst, uint32_t Count, const uint8_t* Mask, uint32_t Master) {
  const uint32_t done =
      Blend8Blocks(Src, Dst, Count, [Mask, Master](uint32_t i) { return ((Mask[i] * (Master + 1)) >> 8) + 1; });
  BlendMaskConst8_C(Src + done, Dst + done, Count - done, Mask + done, Master);
}

}  // namespace qel
