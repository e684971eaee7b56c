// The SSE2 form of 24- and 32-bit RGB to 4:2:0: the contributions of four
// pixel pairs of each line of a pair come from the tables, and the vector
// unit sums the chroma of each 2x2 block, adds the bias and saturates when
// packing; the last pairs one at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/rgb_to_yuv.h"

namespace qel {

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void RgbToYuv420_SSE2(const TRgbYuv420Lines& l) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i bias = _mm_set1_epi32(512);
  int32_t i = 0;
  for (; i + 4 <= l.Pairs; i += 4) {
    alignas(16) int16_t y[2][8], u[2][8], v[2][8];
    for (int line = 0; line < 2; ++line) {
      const uint8_t* p = (line ? l.S1 : l.S0) + 2 * int64_t{i} * l.Bytes + l.First;
      for (int k = 0; k < 8; ++k, p += l.Bytes) {
        y[line][k] = static_cast<int16_t>(l.Y[0][p[0]] + l.Y[1][p[1]] + l.Y[2][p[2]]);
        u[line][k] = static_cast<int16_t>(l.Cb[0][p[0]] + l.Cb[1][p[1]] + l.Cb[2][p[2]]);
        v[line][k] = static_cast<int16_t>(l.Cr[0][p[0]] + l.Cr[1][p[1]] + l.Cr[2][p[2]]);
      }
    }
    for (int line = 0; line < 2; ++line) {
      const __m128i yy = _mm_load_si128(reinterpret_cast<const __m128i*>(y[line]));
      _mm_storel_epi64(reinterpret_cast<__m128i*>((line ? l.Y1 : l.Y0) + 2 * int64_t{i}), _mm_packus_epi16(yy, yy));
    }
    // Each block's sum: the two pixels of each line (a multiply-add by 1),
    // then the two lines.
    const auto block = [&](int16_t(&c)[2][8]) {
      const __m128i top = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c[0])), ones);
      const __m128i bottom = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c[1])), ones);
      const __m128i mean = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(top, bottom), bias), 2);
      const __m128i words = _mm_packs_epi32(mean, mean);
      return _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    };
    const int32_t us = block(u), vs = block(v);
    std::memcpy(l.U + i, &us, 4);
    std::memcpy(l.V + i, &vs, 4);
  }
  for (; i < l.Pairs; ++i) {
    int32_t su = 0, sv = 0;
    for (int line = 0; line < 2; ++line) {
      const uint8_t* p = (line ? l.S1 : l.S0) + 2 * int64_t{i} * l.Bytes + l.First;
      uint8_t* yo = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      for (int k = 0; k < 2; ++k, p += l.Bytes) {
        yo[k] = Clamp255(l.Y[0][p[0]] + l.Y[1][p[1]] + l.Y[2][p[2]]);
        su += l.Cb[0][p[0]] + l.Cb[1][p[1]] + l.Cb[2][p[2]];
        sv += l.Cr[0][p[0]] + l.Cr[1][p[1]] + l.Cr[2][p[2]];
      }
    }
    l.U[i] = Clamp255((su + 512) >> 2);
    l.V[i] = Clamp255((sv + 512) >> 2);
  }
}

}  // namespace qel
