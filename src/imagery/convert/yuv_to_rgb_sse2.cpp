// The SSE2 form of 4:2:0 to 32-bit RGB: the clip tables' values computed in
// 16-bit fixed point with the constants the converter found exact, eight
// pixels of each line of a pair (four chroma samples) per step, then one
// chroma sample at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/yuv_to_rgb.h"

namespace qel {

namespace {

// The clipped component of eight table indices j.
inline __m128i Clip8(__m128i j, __m128i k, __m128i ch, int shift) {
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(j, k), ch), shift);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(j, k), ch), shift);
  return _mm_packs_epi32(lo, hi);
}

constexpr int32_t kMaxPairsPerStep = 256;  // chroma offsets computed ahead, a multiple of 4

template <int R, int G, int B, int A>
void Lines(const TYuv420Rgb32Lines& l) {
  const TYuvClipFit& f = l.Fit;
  const __m128i k = _mm_set1_epi16(f.HScale);
  const __m128i ch = _mm_set1_epi32(static_cast<uint16_t>(f.C) | static_cast<int32_t>(f.HUnit) * 65536);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  // The chroma offsets of the line pair first, one per chroma sample, so
  // that the vector loop reads them as whole vectors.
  int16_t d[3][kMaxPairsPerStep + 4];
  int32_t i = 0;
  for (; i + 4 <= l.Pairs; i += 4) {
    if (i % kMaxPairsPerStep == 0) {
      const int32_t n = std::min(kMaxPairsPerStep, l.Pairs - i);
      for (int32_t c = 0; c < n; ++c) {
        const uint8_t u = l.U[i + c], v = l.V[i + c];
        d[0][c] = l.dR[v];
        d[1][c] = static_cast<int16_t>(l.dGU[u] + l.dGV[v]);
        d[2][c] = l.dB[u];
      }
    }
    const int32_t at = i % kMaxPairsPerStep;
    __m128i dv[3];
    for (int c = 0; c < 3; ++c) {
      const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d[c] + at));
      dv[c] = _mm_unpacklo_epi16(four, four);  // each chroma offset for both pixels of its pair
    }
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys)), zero);
      const __m128i r = Clip8(_mm_add_epi16(y, dv[0]), k, ch, f.Shift);
      const __m128i g = Clip8(_mm_add_epi16(y, dv[1]), k, ch, f.Shift);
      const __m128i b = Clip8(_mm_add_epi16(y, dv[2]), k, ch, f.Shift);
      __m128i byte[4];
      byte[R] = _mm_packus_epi16(r, r);
      byte[G] = _mm_packus_epi16(g, g);
      byte[B] = _mm_packus_epi16(b, b);
      byte[A] = opaque;
      const __m128i p01 = _mm_unpacklo_epi8(byte[0], byte[1]);
      const __m128i p23 = _mm_unpacklo_epi8(byte[2], byte[3]);
      uint8_t* d = (line ? l.D1 : l.D0) + 8 * int64_t{i};
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(p01, p23));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(p01, p23));
    }
  }
  // The last chroma samples one at a time, with the same arithmetic.
  const int32_t h = int32_t{f.HUnit} * f.HScale;
  const auto clip = [&](int32_t j) { return static_cast<uint32_t>(std::clamp((j * f.C + h) >> f.Shift, 0, 255)); };
  for (; i < l.Pairs; ++i) {
    const uint8_t u = l.U[i], v = l.V[i];
    const int32_t dr = l.dR[v], dg = l.dGU[u] + l.dGV[v], db = l.dB[u];
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      uint8_t* d = (line ? l.D1 : l.D0) + 8 * int64_t{i};
      for (int p = 0; p < 2; ++p) {
        const uint32_t px = clip(ys[p] + dr) << (8 * R) | clip(ys[p] + dg) << (8 * G) | clip(ys[p] + db) << (8 * B) |
                            uint32_t{255} << (8 * A);
        std::memcpy(d + 4 * p, &px, 4);
      }
    }
  }
}

}  // namespace

void Yuv420ToRgb32_SSE2(const TYuv420Rgb32Lines& l) {
  const int key = l.ByteR << 6 | l.ByteG << 4 | l.ByteB << 2 | l.ByteA;
  switch (key) {
    case 2 << 6 | 1 << 4 | 0 << 2 | 3:  // BGRA32
      return Lines<2, 1, 0, 3>(l);
    case 0 << 6 | 1 << 4 | 2 << 2 | 3:  // RGBA32
      return Lines<0, 1, 2, 3>(l);
    case 1 << 6 | 2 << 4 | 3 << 2 | 0:  // ARGB32
      return Lines<1, 2, 3, 0>(l);
    case 3 << 6 | 2 << 4 | 1 << 2 | 0:  // ABGR32
      return Lines<3, 2, 1, 0>(l);
    default:
      return;
  }
}

}  // namespace qel
