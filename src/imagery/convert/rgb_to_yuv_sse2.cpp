// The SSE2 form of 24- and 32-bit RGB to 4:2:0. A byte's three
// contributions come in one word of the packed table, so a pixel takes three
// loads and two adds, and a 2x2 block's chroma sums are the sum of its four
// pixels' words. The vector unit then adds the bias to eight pixel pairs at
// a time, shifts and saturates when packing; the last pairs one at a time.
// Every sum is the plain routine's, in another order, so the bytes are its
// bytes.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/rgb_to_yuv.h"

namespace qel {

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The three fields of a sum of n words, each less n biases.
inline int32_t FieldOf(uint64_t w, int at, int32_t n) {
  return static_cast<int32_t>((w >> at) & kPackedMask) - n * kPackedBias;
}

inline uint64_t PixelWord(const uint64_t (*t)[256], const uint8_t* p) { return t[0][p[0]] + t[1][p[1]] + t[2][p[2]]; }

}  // namespace

void RgbToYuv420_SSE2(const TRgbYuv420Lines& l) {
  const uint64_t(*t)[256] = l.Packed;
  const int32_t bytes = l.Bytes;
  const __m128i bias = _mm_set1_epi16(512);
  int32_t i = 0;
  for (; i + 8 <= l.Pairs; i += 8) {
    alignas(16) int16_t y0[16], y1[16], u[8], v[8];
    const uint8_t* p0 = l.S0 + 2 * int64_t{i} * bytes + l.First;
    const uint8_t* p1 = l.S1 + 2 * int64_t{i} * bytes + l.First;
    for (int k = 0; k < 8; ++k, p0 += 2 * bytes, p1 += 2 * bytes) {
      const uint64_t a = PixelWord(t, p0), b = PixelWord(t, p0 + bytes);
      const uint64_t c = PixelWord(t, p1), d = PixelWord(t, p1 + bytes);
      y0[2 * k] = static_cast<int16_t>(FieldOf(a, 0, 3));
      y0[2 * k + 1] = static_cast<int16_t>(FieldOf(b, 0, 3));
      y1[2 * k] = static_cast<int16_t>(FieldOf(c, 0, 3));
      y1[2 * k + 1] = static_cast<int16_t>(FieldOf(d, 0, 3));
      const uint64_t block = a + b + c + d;
      u[k] = static_cast<int16_t>(FieldOf(block, kPackedBits, 12));
      v[k] = static_cast<int16_t>(FieldOf(block, 2 * kPackedBits, 12));
    }
    const auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l.Y0 + 2 * int64_t{i}), _mm_packus_epi16(load(y0), load(y0 + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l.Y1 + 2 * int64_t{i}), _mm_packus_epi16(load(y1), load(y1 + 8)));
    // (sum + 4 x 128) >> 2, the block's mean rounded down plus 128.
    const __m128i us = _mm_srai_epi16(_mm_add_epi16(load(u), bias), 2);
    const __m128i vs = _mm_srai_epi16(_mm_add_epi16(load(v), bias), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(l.U + i), _mm_packus_epi16(us, us));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(l.V + i), _mm_packus_epi16(vs, vs));
  }
  for (; i < l.Pairs; ++i) {
    const uint8_t* p0 = l.S0 + 2 * int64_t{i} * bytes + l.First;
    const uint8_t* p1 = l.S1 + 2 * int64_t{i} * bytes + l.First;
    const uint64_t a = PixelWord(t, p0), b = PixelWord(t, p0 + bytes);
    const uint64_t c = PixelWord(t, p1), d = PixelWord(t, p1 + bytes);
    l.Y0[2 * i] = Clamp255(FieldOf(a, 0, 3));
    l.Y0[2 * i + 1] = Clamp255(FieldOf(b, 0, 3));
    l.Y1[2 * i] = Clamp255(FieldOf(c, 0, 3));
    l.Y1[2 * i + 1] = Clamp255(FieldOf(d, 0, 3));
    const uint64_t block = a + b + c + d;
    l.U[i] = Clamp255((FieldOf(block, kPackedBits, 12) + 512) >> 2);
    l.V[i] = Clamp255((FieldOf(block, 2 * kPackedBits, 12) + 512) >> 2);
  }
}

}  // namespace qel
