// The line loops of the deep-colour planar formats (9 to 16 bits a sample in
// 16-bit little-endian words) and of 15-bit RGB. Plain only, on every
// processor.
//
// Planar16: weights have 8 fractional bits. The table's loops read and write
// little-endian words; the big-endian formats have loops of their own (the
// _BE routines), which only the byte order sets apart. The vertical pass keeps the full
// weighted sum (256 x the sample scale) as one signed 32-bit value a sample,
// written through the 16-bit pointer of the line type; the horizontal pass
// sums those in 64 bits (16-bit samples times two weight scales of 256 need
// more than 31 bits) and shifts by 16.
//
// Rgb15: weights have 6 fractional bits; the intermediate line holds the
// three 5-bit channels (bits 10-14, 5-9, 0-4) of a pixel, each 0 ... 31.
// Output words always have bit 15 set.
#include <algorithm>
#include <cstring>

#include "imagery/row/line_loops_tiers.h"
#include "rtl/exceptions.h"

namespace qel {

namespace {

constexpr const char* kUnit = "U_QelResamplersLowLevel";

inline uint16_t LoadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t LoadWordBE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void StoreWordBE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

template <bool BE>
void Planar16Vertical(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  const int32_t taps = ClusterH->max_tap;
  const int32_t* pw = ClusterH->pos_weight;
  auto* out = reinterpret_cast<uint8_t*>(Dst);
  for (int32_t i = 0; i < Width; ++i) {
    int32_t s = 0;
    for (int32_t k = 0; k < taps; ++k) {
      const uint8_t* p = Src + 2 * (int64_t{pw[2 * k]} + i);
      s += (BE ? LoadWordBE(p) : LoadWord(p)) * pw[2 * k + 1];
    }
    std::memcpy(out + 4 * int64_t{i}, &s, 4);
  }
}

template <bool BE>
void Planar16Horizontal(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                        int32_t ClipL, int32_t ClipH) {
  QEL_ASSERT(ClusterW->interleave == 1, "This is working only if interleave is = 1", kUnit);
  const auto* in = reinterpret_cast<const uint8_t*>(Src);
  for (int32_t x = 0; x < Width; ++x) {
    const TFilterDescriptor& d = ClusterW[x];
    int64_t s = 0;
    for (int32_t k = 0; k < d.max_tap; ++k) {
      int32_t v;
      std::memcpy(&v, in + 4 * int64_t{d.pos_weight[2 * k]}, 4);
      s += int64_t{v} * d.pos_weight[2 * k + 1];
    }
    const auto r = static_cast<uint32_t>(std::clamp<int64_t>(s >> 16, ClipL, ClipH));
    BE ? StoreWordBE(Dst + 2 * int64_t{x}, r) : StoreWord(Dst + 2 * int64_t{x}, r);
  }
}

template <bool BE>
void Planar16NoScale(const int16_t* Src, uint8_t* Dst, int32_t Width, int32_t ClipL, int32_t ClipH) {
  const auto* in = reinterpret_cast<const uint8_t*>(Src);
  for (int32_t i = 0; i < Width; ++i) {
    int32_t v;
    std::memcpy(&v, in + 4 * int64_t{i}, 4);
    const auto r = static_cast<uint32_t>(std::clamp(v >> 8, ClipL, ClipH));
    BE ? StoreWordBE(Dst + 2 * int64_t{i}, r) : StoreWord(Dst + 2 * int64_t{i}, r);
  }
}

// A channel's sum at 6 fractional bits back to 0 ... 31.
inline int32_t Channel5(int32_t s) { return std::clamp(s, 0, 31 * 64) >> 6; }

}  // namespace

void Planar16HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  Planar16Vertical<false>(Src, Dst, Width, ClusterH);
}
void Planar16VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH) {
  Planar16Horizontal<false>(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Planar16VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                            int32_t ClipH) {
  Planar16NoScale<false>(Src, Dst, Width, ClipL, ClipH);
}
void Planar16BEHLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  Planar16Vertical<true>(Src, Dst, Width, ClusterH);
}
void Planar16BEVLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW,
                       int32_t ClipL, int32_t ClipH) {
  Planar16Horizontal<true>(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Planar16BEVLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                              int32_t ClipH) {
  Planar16NoScale<true>(Src, Dst, Width, ClipL, ClipH);
}

void Rgb15HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  const int32_t taps = ClusterH->max_tap;
  const int32_t* pw = ClusterH->pos_weight;
  for (int32_t x = 0; x < Width; ++x) {
    int32_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t k = 0; k < taps; ++k) {
      const uint16_t w = LoadWord(Src + pw[2 * k] + 2 * int64_t{x});
      const int32_t f = pw[2 * k + 1];
      s0 += ((w >> 10) & 31) * f;
      s1 += ((w >> 5) & 31) * f;
      s2 += (w & 31) * f;
    }
    Dst[3 * x] = static_cast<int16_t>(Channel5(s0));
    Dst[3 * x + 1] = static_cast<int16_t>(Channel5(s1));
    Dst[3 * x + 2] = static_cast<int16_t>(Channel5(s2));
  }
}

void Rgb15VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t,
                  int32_t) {
  const int32_t f = ClusterW->interleave;
  for (int32_t x = 0; x < Width; ++x) {
    const TFilterDescriptor& d = ClusterW[x / f];
    const int32_t lane = x % d.interleave;
    const int32_t* pw = d.pos_weight;
    int32_t s[3] = {};
    for (int32_t k = 0; k < d.max_tap; ++k) {
      const int16_t* p = Src + pw[2 * f * k + lane];
      const int32_t w = pw[2 * f * k + f + lane];
      for (int c = 0; c < 3; ++c) s[c] += p[c] * w;
    }
    StoreWord(Dst + 2 * int64_t{x}, 0x8000u | (Channel5(s[0]) << 10) | (Channel5(s[1]) << 5) | Channel5(s[2]));
  }
}

void Rgb15VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t, int32_t) {
  for (int32_t x = 0; x < Width; ++x)
    StoreWord(Dst + 2 * int64_t{x}, 0x8000u | (Src[3 * x] << 10) | (Src[3 * x + 1] << 5) | Src[3 * x + 2]);
}

}  // namespace qel
