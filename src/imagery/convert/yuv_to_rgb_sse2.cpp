// The SSE2 form of 4:2:0 to 32-bit RGB: the clip tables' values computed in
// 16-bit fixed point with the constants the converter found exact, eight
// pixels of each line of a pair (four chroma samples) per step, then one
// chroma sample at a time. The chroma offsets of a few hundred samples are
// made ahead: computed where the converter found their fixed-point form
// (TYuvChromaFit), else read from its tables.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/yuv_to_rgb_lines.h"

namespace qel {

namespace {

// The clipped component of eight table indices j.
inline __m128i Clip8(__m128i j, __m128i k, __m128i ch, __m128i shift) {
  const __m128i lo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(j, k), ch), shift);
  const __m128i hi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(j, k), ch), shift);
  return _mm_packs_epi32(lo, hi);
}

// Chroma offsets are made this many samples ahead, a multiple of 8.
constexpr int32_t kAhead = 256;

// One chroma offset table's values for eight chroma samples (lo and hi: the
// pairs (c, c << 8) of samples 0-3 and 4-7), as TYuvChromaFit gives them.
inline __m128i Offsets8(__m128i lo, __m128i hi, int16_t qh, int16_t ql, __m128i half, __m128i shift) {
  const __m128i q = _mm_set1_epi32(static_cast<uint16_t>(ql) | static_cast<int32_t>(qh) * 65536);
  const __m128i a = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(lo, q), half), shift);
  const __m128i b = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(hi, q), half), shift);
  const __m128i f = _mm_packs_epi32(a, b);
  return _mm_sub_epi16(f, _mm_srai_epi16(f, 15));  // negative ones rounded toward zero
}

// The offsets of eight chroma samples at us and vs, as the UTab and VTab
// entries they stand for.
inline void ChromaEntries8(const uint8_t* us, const uint8_t* vs, const TYuvChromaFit& fit, uint32_t* ub, uint32_t* vb) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
  const auto pairs = [&](const uint8_t* p, __m128i& lo, __m128i& hi) {
    const __m128i c =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), bias);
    const __m128i c8 = _mm_slli_epi16(c, 8);
    lo = _mm_unpacklo_epi16(c, c8);
    hi = _mm_unpackhi_epi16(c, c8);
  };
  __m128i ulo, uhi, vlo, vhi;
  pairs(us, ulo, uhi);
  pairs(vs, vlo, vhi);
  const __m128i half = _mm_set1_epi32(1 << (fit.Shift - 1));
  const __m128i shift = _mm_cvtsi32_si128(fit.Shift);
  const auto store = [](uint32_t* at, __m128i low, __m128i high) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(low, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_unpackhi_epi16(low, high));
  };
  store(ub, Offsets8(ulo, uhi, fit.Qh[0], fit.Ql[0], half, shift),
        Offsets8(ulo, uhi, fit.Qh[1], fit.Ql[1], half, shift));
  store(vb, Offsets8(vlo, vhi, fit.Qh[2], fit.Ql[2], half, shift),
        Offsets8(vlo, vhi, fit.Qh[3], fit.Ql[3], half, shift));
}

template <int R, int G, int B, int A, bool kStream>
void Lines(const TYuv420Rgb32Lines& l) {
  // Locals, so that the stores (which may alias anything) do not make the
  // compiler read the line addresses again.
  const uint8_t *const y0 = l.Y0, *const y1 = l.Y1, *const us = l.U, *const vs = l.V;
  uint8_t *const d0 = l.D0, *const d1 = l.D1;
  const uint32_t *const utab = l.UTab, *const vtab = l.VTab;
  const int32_t pairs = l.Pairs;
  const TYuvClipFit f = l.Fit;
  const __m128i k = _mm_set1_epi16(f.HScale);
  const __m128i ch = _mm_set1_epi32(static_cast<uint16_t>(f.C) | static_cast<int32_t>(f.HUnit) * 65536);
  const __m128i shift = _mm_cvtsi32_si128(f.Shift);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  alignas(16) uint32_t ub[kAhead], vb[kAhead];
  int32_t i = 0;
  for (; i + 4 <= pairs; i += 4) {
    if (i % kAhead == 0) {
      const int32_t n = std::min(kAhead, pairs - i);
      int32_t c = 0;
      if (l.Chroma.Exact)
        for (; c + 8 <= n; c += 8) ChromaEntries8(us + i + c, vs + i + c, l.Chroma, ub + c, vb + c);
      for (; c < n; ++c) {
        ub[c] = utab[us[i + c]];
        vb[c] = vtab[vs[i + c]];
      }
    }
    const int32_t at = i % kAhead;
    const __m128i uu = _mm_load_si128(reinterpret_cast<const __m128i*>(ub + at));
    const __m128i vv = _mm_load_si128(reinterpret_cast<const __m128i*>(vb + at));
    // Each offset for both pixels of its pair: the low halves (0xA0) or the
    // high halves (0xF5) of the four 32-bit entries, twice each.
    const __m128i dr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(vv, 0xA0), 0xA0);
    const __m128i db = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uu, 0xA0), 0xA0);
    const __m128i dg = _mm_add_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(uu, 0xF5), 0xF5),
                                     _mm_shufflehi_epi16(_mm_shufflelo_epi16(vv, 0xF5), 0xF5));
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? y1 : y0) + 2 * int64_t{i};
      const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys)), zero);
      const __m128i r = Clip8(_mm_add_epi16(y, dr), k, ch, shift);
      const __m128i g = Clip8(_mm_add_epi16(y, dg), k, ch, shift);
      const __m128i b = Clip8(_mm_add_epi16(y, db), k, ch, shift);
      __m128i byte[4];
      byte[R] = _mm_packus_epi16(r, r);
      byte[G] = _mm_packus_epi16(g, g);
      byte[B] = _mm_packus_epi16(b, b);
      byte[A] = opaque;
      const __m128i p01 = _mm_unpacklo_epi8(byte[0], byte[1]);
      const __m128i p23 = _mm_unpacklo_epi8(byte[2], byte[3]);
      uint8_t* d = (line ? d1 : d0) + 8 * int64_t{i};
      const auto put = [](uint8_t* at, __m128i v) {
        if (kStream)
          _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
        else
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
      };
      put(d, _mm_unpacklo_epi16(p01, p23));
      put(d + 16, _mm_unpackhi_epi16(p01, p23));
    }
  }
  if (kStream) _mm_sfence();  // the streamed stores are weakly ordered
  Yuv420ToRgb32Tail(l, i);    // the last chroma samples one at a time
}

}  // namespace

void Yuv420ToRgb32_SSE2(const TYuv420Rgb32Lines& l) {
  WithRgb32Order(l, [&]<int R, int G, int B, int A>() {
    if (l.Stream) return Lines<R, G, B, A, true>(l);
    Lines<R, G, B, A, false>(l);
  });
}

}  // namespace qel
