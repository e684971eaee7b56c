// The MMX and extended-3DNow! tiers of the line loops, in portable code.
//
// The 64-bit calling convention does not let a routine leave the MMX state
// set, so these tiers are our own code that does what the MMX routines did:
// 16-bit lanes (products keep their low 16 bits, sums wrap), the same groups
// of columns or lanes with their leftovers done one at a time in 32 bits, and
// the same rounding (the packed passes add 32 before the shift, Planar8
// truncates). For the sums that 8-bit samples and 6-bit weights produce the
// 16-bit lanes give the 32-bit result, so only the rounding tells the tiers
// apart.
#include <algorithm>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

// One 16-bit lane: a value kept modulo 2^16, read back as signed.
inline int16_t Lane(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

inline uint8_t SaturateU8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Vertical pass in groups of G columns of 16-bit lanes; the columns after the
// last full group one at a time with 32-bit sums.
template <int G, bool Round>
void VerticalBytes(const uint8_t* src, int16_t* dst, int32_t n, const TFilterDescriptor* c) {
  const int32_t taps = c->max_tap;
  const int32_t* pw = c->pos_weight;
  const int32_t bias = Round ? 32 : 0;
  if (taps == 1) {
    const uint8_t* row = src + pw[0];
    for (int32_t i = 0; i < n; ++i) dst[i] = row[i];
    return;
  }
  int32_t i = 0;
  for (; i + G <= n; i += G) {
    int16_t acc[G] = {};
    for (int32_t k = 0; k < taps; ++k) {
      const uint8_t* row = src + pw[2 * k] + i;
      const int16_t w = Lane(pw[2 * k + 1]);
      for (int l = 0; l < G; ++l) acc[l] = Lane(acc[l] + Lane(row[l] * w));
    }
    for (int l = 0; l < G; ++l) dst[i + l] = static_cast<int16_t>(Lane(acc[l] + bias) >> 6);
  }
  for (; i < n; ++i) {
    int32_t s = bias;
    for (int32_t k = 0; k < taps; ++k) s += src[pw[2 * k] + i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}

// One pixel of C channels from lane `lane` of d with 32-bit sums.
template <int C>
void PixelWide(const int16_t* src, const TFilterDescriptor& d, int32_t lane, int32_t bias, int32_t out[C]) {
  const int32_t f = d.interleave;
  const int32_t* pw = d.pos_weight;
  for (int ch = 0; ch < C; ++ch) out[ch] = bias;
  for (int32_t k = 0; k < d.max_tap; ++k)
    for (int ch = 0; ch < C; ++ch) out[ch] += src[pw[2 * f * k + lane] + ch] * pw[2 * f * k + f + lane];
}

// Planar8 horizontal pass: four lanes a descriptor in 16-bit lanes, clamped
// by signed min/max to the clip bounds, then packed with unsigned saturation.
void Planar8Horizontal(const int16_t* src, uint8_t* dst, int32_t width, const TFilterDescriptor* cluster, int32_t lo,
                       int32_t hi) {
  constexpr int F = 4;
  int32_t x = 0;
  for (; x + F <= width; x += F) {
    const TFilterDescriptor& d = cluster[x / F];
    const int32_t* pw = d.pos_weight;
    int16_t acc[F] = {};
    for (int32_t k = 0; k < d.max_tap; ++k)
      for (int l = 0; l < F; ++l) acc[l] = Lane(acc[l] + Lane(src[pw[2 * F * k + l]] * Lane(pw[2 * F * k + F + l])));
    for (int l = 0; l < F; ++l) dst[x + l] = SaturateU8(std::clamp<int32_t>(acc[l] >> 6, lo, hi));
  }
  for (; x < width; ++x) {
    int32_t s[1];
    PixelWide<1>(src, cluster[x / F], x % F, 0, s);
    dst[x] = static_cast<uint8_t>(std::clamp(s[0] >> 6, lo, hi));
  }
}

// Packed horizontal pass: one lane a descriptor, the C channels of a pixel in
// 16-bit lanes, rounded, packed with unsigned saturation (the clip bounds are
// not read: callers pass 0 and 255).
template <int C>
void PackedHorizontal(const int16_t* src, uint8_t* dst, int32_t width, const TFilterDescriptor* cluster) {
  for (int32_t x = 0; x < width; ++x) {
    const TFilterDescriptor& d = cluster[x];
    const int32_t* pw = d.pos_weight;
    int16_t acc[C] = {};
    for (int32_t k = 0; k < d.max_tap; ++k) {
      const int16_t* p = src + pw[2 * k];
      const int16_t w = Lane(pw[2 * k + 1]);
      for (int ch = 0; ch < C; ++ch) acc[ch] = Lane(acc[ch] + Lane(p[ch] * w));
    }
    for (int ch = 0; ch < C; ++ch) dst[x * C + ch] = SaturateU8(Lane(acc[ch] + 32) >> 6);
  }
}

// 1:1: every tier clamps each sample to the bounds; groups change nothing.
void NoScale(const int16_t* src, uint8_t* dst, int32_t n, int32_t lo, int32_t hi) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp<int32_t>(src[i], lo, hi));
}

}  // namespace

void Planar8HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<4, false>(Src, Dst, Width, ClusterH);
}
void Packed24HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<4, false>(Src, Dst, 3 * Width, ClusterH);
}
void Packed32HLine_MMX(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes<4, true>(Src, Dst, 4 * Width, ClusterH);
}

void Planar8VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                      int32_t ClipH) {
  Planar8Horizontal(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Packed24VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                       int32_t) {
  PackedHorizontal<3>(Src, Dst, Width, ClusterW);
}
// The extended set only changed how a pixel's three bytes were stored (one
// masked store instead of two plus one); the arithmetic is the MMX one.
void Packed24VLine_Ex3DNow(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                           int32_t) {
  PackedHorizontal<3>(Src, Dst, Width, ClusterW);
}
void Packed32VLine_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                       int32_t) {
  PackedHorizontal<4>(Src, Dst, Width, ClusterW);
}

void Planar8VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                             int32_t ClipH) {
  NoScale(Src, Dst, Width, ClipL, ClipH);
}
void Packed24VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                              int32_t ClipH) {
  NoScale(Src, Dst, 3 * Width, ClipL, ClipH);
}
void Packed32VLineNoScale_MMX(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                              int32_t ClipH) {
  NoScale(Src, Dst, 4 * Width, ClipL, ClipH);
}

}  // namespace qel
