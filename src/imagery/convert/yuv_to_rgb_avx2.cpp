// The AVX2 form of 4:2:0 to 32-bit RGB: the SSE2 form's arithmetic and
// bytes, sixteen pixels of each line of a pair (eight chroma samples) per
// step, then one chroma sample at a time. The chroma offsets are made a few
// hundred samples ahead, each written twice for the two pixels of its pair:
// computed where the converter found their fixed-point form
// (TYuvChromaFit), else read from its tables.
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

// One chroma offset table's values for sixteen chroma samples (lo and hi:
// the pairs (c, c << 8) of samples 0-3, 8-11 and 4-7, 12-15), as
// TYuvChromaFit gives them.
inline __m256i Offsets16(__m256i lo, __m256i hi, __m256i q, __m256i half, __m128i shift) {
  const __m256i a = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, q), half), shift);
  const __m256i b = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, q), half), shift);
  const __m256i f = _mm256_packs_epi32(a, b);            // samples 0-15 in order
  return _mm256_sub_epi16(f, _mm256_srai_epi16(f, 15));  // negative ones rounded toward zero
}

constexpr int32_t kAhead = 256;  // chroma samples whose offsets are made ahead, a multiple of 16

// The offsets of chroma samples from..to, each written twice (for both
// pixels of its pair) into r, g and b: computed sixteen at a time where the
// converter has their fixed-point form, else read from its tables.
void ChromaOffsets(const TYuv420Rgb32Lines& l, int32_t from, int32_t to, int16_t* r, int16_t* g, int16_t* b) {
  int32_t c = 0;
  const int32_t n = to - from;
  if (l.Chroma.Exact) {
    const TYuvChromaFit& fit = l.Chroma;
    __m256i q[4];
    for (int t = 0; t < 4; ++t)
      q[t] = _mm256_set1_epi32(static_cast<uint16_t>(fit.Ql[t]) | static_cast<int32_t>(fit.Qh[t]) * 65536);
    const __m256i half = _mm256_set1_epi32(1 << (fit.Shift - 1));
    const __m128i shift = _mm_cvtsi32_si128(fit.Shift);
    const __m256i bias = _mm256_set1_epi16(128);
    const auto pairs = [&](const uint8_t* p, __m256i& lo, __m256i& hi) {
      const __m256i s =
          _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), bias);
      const __m256i s8 = _mm256_slli_epi16(s, 8);
      lo = _mm256_unpacklo_epi16(s, s8);
      hi = _mm256_unpackhi_epi16(s, s8);
    };
    // Sixteen offsets in order, each twice: samples 0-7, then 8-15.
    const auto twice = [](int16_t* at, __m256i d) {
      const __m256i lo = _mm256_unpacklo_epi16(d, d), hi = _mm256_unpackhi_epi16(d, d);
      _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    };
    for (; c + 16 <= n; c += 16) {
      __m256i ulo, uhi, vlo, vhi;
      pairs(l.U + from + c, ulo, uhi);
      pairs(l.V + from + c, vlo, vhi);
      twice(b + 2 * c, Offsets16(ulo, uhi, q[0], half, shift));
      twice(g + 2 * c,
            _mm256_add_epi16(Offsets16(ulo, uhi, q[1], half, shift), Offsets16(vlo, vhi, q[3], half, shift)));
      twice(r + 2 * c, Offsets16(vlo, vhi, q[2], half, shift));
    }
  }
  // UTab: blue low, green's part high; VTab: red low, green's part high.
  for (; c < n; ++c) {
    const uint32_t u = l.UTab[l.U[from + c]], v = l.VTab[l.V[from + c]];
    b[2 * c] = b[2 * c + 1] = static_cast<int16_t>(u);
    r[2 * c] = r[2 * c + 1] = static_cast<int16_t>(v);
    g[2 * c] = g[2 * c + 1] = static_cast<int16_t>(static_cast<int16_t>(u >> 16) + static_cast<int16_t>(v >> 16));
  }
}

template <int R, int G, int B, int A, bool kStream>
void Lines(const TYuv420Rgb32Lines& l) {
  const uint8_t *const y0 = l.Y0, *const y1 = l.Y1;
  uint8_t *const d0 = l.D0, *const d1 = l.D1;
  const int32_t pairs = l.Pairs;
  const TYuvClipFit f = l.Fit;
  const __m256i k = _mm256_set1_epi16(f.HScale);
  const __m256i ch = _mm256_set1_epi32(static_cast<uint16_t>(f.C) | static_cast<int32_t>(f.HUnit) * 65536);
  const __m128i shift = _mm_cvtsi32_si128(f.Shift);
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  alignas(32) int16_t rb[2 * kAhead], gb[2 * kAhead], bb[2 * kAhead];
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    if (i % kAhead == 0) ChromaOffsets(l, i, std::min(i + kAhead, pairs), rb, gb, bb);
    const int32_t at = 2 * (i % kAhead);
    const auto load = [at](const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p + at)); };
    const __m256i dr = load(rb), dg = load(gb), db = load(bb);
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
