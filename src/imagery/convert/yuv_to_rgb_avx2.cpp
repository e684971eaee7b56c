// The AVX2 form of 4:2:0 to 32-bit RGB: the SSE2 form's arithmetic and
// bytes, sixteen pixels of each line of a pair (eight chroma samples) per
// step, then one chroma sample at a time.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/yuv_to_rgb.h"

namespace qel {

namespace {

// The clipped component of sixteen table indices j (the unpacks and the
// pack work within each 128-bit lane, so the order comes back as it was).
inline __m256i Clip16(__m256i j, __m256i k, __m256i ch, __m128i shift) {
  const __m256i lo = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(j, k), ch), shift);
  const __m256i hi = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(j, k), ch), shift);
  return _mm256_packs_epi32(lo, hi);
}

constexpr int32_t kAhead = 256;  // chroma offsets computed ahead, a multiple of 8

template <int R, int G, int B, int A, bool kStream>
void Lines(const TYuv420Rgb32Lines& l) {
  const uint8_t *const y0 = l.Y0, *const y1 = l.Y1, *const us = l.U, *const vs = l.V;
  uint8_t *const d0 = l.D0, *const d1 = l.D1;
  const uint32_t *const utab = l.UTab, *const vtab = l.VTab;
  const int32_t pairs = l.Pairs;
  const TYuvClipFit f = l.Fit;
  const __m256i k = _mm256_set1_epi16(f.HScale);
  const __m256i ch = _mm256_set1_epi32(static_cast<uint16_t>(f.C) | static_cast<int32_t>(f.HUnit) * 65536);
  const __m128i shift = _mm_cvtsi32_si128(f.Shift);
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  alignas(32) uint32_t ub[kAhead], vb[kAhead];
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    if (i % kAhead == 0)
      for (int32_t c = 0, n = std::min(kAhead, pairs - i); c < n; ++c) {
        ub[c] = utab[us[i + c]];
        vb[c] = vtab[vs[i + c]];
      }
    const int32_t at = i % kAhead;
    const __m256i uu = _mm256_load_si256(reinterpret_cast<const __m256i*>(ub + at));
    const __m256i vv = _mm256_load_si256(reinterpret_cast<const __m256i*>(vb + at));
    // Each offset for both pixels of its pair, in pixel order: lane 0 holds
    // chroma 0-3 (pixels 0-7), lane 1 chroma 4-7 (pixels 8-15).
    const __m256i dr = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(vv, 0xA0), 0xA0);
    const __m256i db = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uu, 0xA0), 0xA0);
    const __m256i dg = _mm256_add_epi16(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uu, 0xF5), 0xF5),
                                        _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(vv, 0xF5), 0xF5));
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? y1 : y0) + 2 * int64_t{i};
      const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys)));
      const __m256i r = Clip16(_mm256_add_epi16(y, dr), k, ch, shift);
      const __m256i g = Clip16(_mm256_add_epi16(y, dg), k, ch, shift);
      const __m256i b = Clip16(_mm256_add_epi16(y, db), k, ch, shift);
      __m256i byte[4];
      byte[R] = _mm256_packus_epi16(r, r);
      byte[G] = _mm256_packus_epi16(g, g);
      byte[B] = _mm256_packus_epi16(b, b);
      byte[A] = opaque;
      const __m256i p01 = _mm256_unpacklo_epi8(byte[0], byte[1]);
      const __m256i p23 = _mm256_unpacklo_epi8(byte[2], byte[3]);
      const __m256i lo = _mm256_unpacklo_epi16(p01, p23);  // pixels 0-3 | 8-11
      const __m256i hi = _mm256_unpackhi_epi16(p01, p23);  // pixels 4-7 | 12-15
      uint8_t* out = (line ? d1 : d0) + 8 * int64_t{i};
      const auto put = [](uint8_t* at, __m256i v) {
        if (kStream)
          _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
        else
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
      };
      put(out, _mm256_permute2x128_si256(lo, hi, 0x20));
      put(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
  }
  if (kStream) _mm_sfence();  // the streamed stores are weakly ordered
  Yuv420ToRgb32Tail(l, i);    // the last chroma samples one at a time
}

}  // namespace

void Yuv420ToRgb32_AVX2(const TYuv420Rgb32Lines& l) {
  const int key = l.ByteR << 6 | l.ByteG << 4 | l.ByteB << 2 | l.ByteA;
  switch (key) {
    case 2 << 6 | 1 << 4 | 0 << 2 | 3:  // BGRA32
      return l.Stream ? Lines<2, 1, 0, 3, true>(l) : Lines<2, 1, 0, 3, false>(l);
    case 0 << 6 | 1 << 4 | 2 << 2 | 3:  // RGBA32
      return l.Stream ? Lines<0, 1, 2, 3, true>(l) : Lines<0, 1, 2, 3, false>(l);
    case 1 << 6 | 2 << 4 | 3 << 2 | 0:  // ARGB32
      return l.Stream ? Lines<1, 2, 3, 0, true>(l) : Lines<1, 2, 3, 0, false>(l);
    case 3 << 6 | 2 << 4 | 1 << 2 | 0:  // ABGR32
      return l.Stream ? Lines<3, 2, 1, 0, true>(l) : Lines<3, 2, 1, 0, false>(l);
    default:
      return;
  }
}

}  // namespace qel
