// The AVX2 form of 4:2:0 to 32-bit RGB: 32 pixels of each line of a pair
// (sixteen chroma samples) per step, then one chroma sample at a time.
//
// Each 16-bit lane holds one pixel pair of a line, the even pixel in one
// vector and the odd one in another, so a lane's chroma sample serves both
// without being spread. The clip of table index j = y + d (d a chroma
// offset) is floor((t * K) / 65536) + QHigh with t = y + YBias + d
// (TYuvWideFit), clamped to 0..255: with K = m * 65536 + kl that is
// t * m + (the high half of t * kl) + QHigh, one high multiply and a few
// adds a component; the pack to bytes clamps. The chroma offsets are made
// a few hundred samples ahead, computed where the converter found their
// 16-bit form (TYuvChromaRound), else read from its tables.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imagery/convert/yuv_to_rgb_lines.h"

namespace qel {

namespace {

struct TWide {
  __m256i kl, m, qhigh;
  explicit TWide(const TYuvWideFit& w) {
    // K = m * 65536 + kl with kl in -32768..32767.
    const int32_t mm = (w.K + 32768) >> 16, kk = w.K - mm * 65536;
    kl = _mm256_set1_epi16(static_cast<int16_t>(kk));
    m = _mm256_set1_epi16(static_cast<int16_t>(mm));
    qhigh = _mm256_set1_epi16(static_cast<int16_t>(w.QHigh));  // modulo 2^16, as all the sums
  }

  // The component, not yet clamped, of t = y + YBias + d. kUnit: m is 1
  // (K between 1/2 and 3/2, as for every standard at contrast 1).
  template <bool kUnit>
  [[gnu::always_inline]] __m256i Clip(__m256i t) const {
    const __m256i whole = kUnit ? t : _mm256_mullo_epi16(t, m);
    return _mm256_add_epi16(_mm256_add_epi16(whole, _mm256_mulhi_epi16(t, kl)), qhigh);
  }
};

// The order of a step's pixel pairs in the vectors: 32-bit units 0, 2, 4,
// 6 in the low lane and 1, 3, 5, 7 in the high one (four pixels of luma,
// two chroma samples each), so that the in-lane unpacks that lay the
// pixels out end with them in memory order.
inline __m256i PixelOrder() { return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7); }

constexpr int32_t kAhead = 256;  // chroma samples whose offsets are made ahead, a multiple of 16

// The offsets of chroma samples from..to (a multiple of 16 apart) into t:
// for each block of sixteen, blue's, green's and red's. They are computed
// where the converter has their 16-bit form, else read from its tables.
void ChromaOffsets(const TYuv420Rgb32Lines& l, int32_t from, int32_t to, __m256i* t) {
  const TYuvChromaRound& fit = l.ChromaRound;
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i order = PixelOrder();
  __m256i n[4], q[4];
  for (int k = 0; k < 4; ++k) {
    n[k] = _mm256_set1_epi16(fit.N[k]);
    q[k] = _mm256_set1_epi16(fit.Q[k]);
  }
  // One table's offsets: the whole part and the rounding multiply,
  // negative ones rounded toward zero.
  const auto offsets = [&](__m256i c, int table) {
    const __m256i f = _mm256_add_epi16(_mm256_mullo_epi16(c, n[table]), _mm256_mulhrs_epi16(c, q[table]));
    return _mm256_sub_epi16(f, _mm256_srai_epi16(f, 15));
  };
  for (int32_t c = from; c < to; c += 16, t += 3) {
    if (fit.Exact) {
      const auto centred = [&](const uint8_t* p) {
        const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_permutevar8x32_epi32(_mm256_sub_epi16(s, bias), order);
      };
      const __m256i u = centred(l.U + c), v = centred(l.V + c);
      _mm256_store_si256(t, offsets(u, 0));
      _mm256_store_si256(t + 1, _mm256_add_epi16(offsets(u, 1), offsets(v, 3)));
      _mm256_store_si256(t + 2, offsets(v, 2));
    } else {
      // UTab: blue low, green's part high; VTab: red low, green's part high.
      alignas(32) int16_t r[16], g[16], b[16];
      for (int32_t k = 0; k < 16; ++k) {
        const uint32_t uu = l.UTab[l.U[c + k]], vv = l.VTab[l.V[c + k]];
        b[k] = static_cast<int16_t>(uu);
        r[k] = static_cast<int16_t>(vv);
        g[k] = static_cast<int16_t>(static_cast<int16_t>(uu >> 16) + static_cast<int16_t>(vv >> 16));
      }
      const auto load = [&](const int16_t* p) {
        return _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)), order);
      };
      _mm256_store_si256(t, load(b));
      _mm256_store_si256(t + 1, load(g));
      _mm256_store_si256(t + 2, load(r));
    }
  }
}

template <int R, int G, int B, int A, bool kStream, bool kUnit>
void Lines(const TYuv420Rgb32Lines& l) {
  const uint8_t *const y0 = l.Y0, *const y1 = l.Y1;
  uint8_t *const d0 = l.D0, *const d1 = l.D1;
  const int32_t pairs = l.Pairs;
  const TWide w(l.Wide);
  const __m256i low_byte = _mm256_set1_epi16(0x00FF);
  const __m256i ybias = _mm256_set1_epi16(l.Wide.YBias);
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i order = PixelOrder();
  alignas(32) __m256i offsets[3 * kAhead / 16];
  int32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    if (i % kAhead == 0) ChromaOffsets(l, i, std::min(i + kAhead, pairs) & ~15, offsets);
    const __m256i* at = offsets + 3 * ((i % kAhead) / 16);
    const __m256i db = at[0], dg = at[1], dr = at[2];
    // The next pair of lines' luma, which the hardware would fetch only
    // when it is read (measured: some 5% at 1080p).
    _mm_prefetch(reinterpret_cast<const char*>(y1 + (y1 - y0) + 2 * int64_t{i}), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(y1 + 2 * (y1 - y0) + 2 * int64_t{i}), _MM_HINT_T0);
    for (int line = 0; line < 2; ++line) {
      const __m256i y = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>((line ? y1 : y0) + 2 * int64_t{i})), order);
      const __m256i even = _mm256_add_epi16(_mm256_and_si256(y, low_byte), ybias);
      const __m256i odd = _mm256_add_epi16(_mm256_srli_epi16(y, 8), ybias);
      // Each component's bytes, clamped: per lane the even pixels of its
      // eight pairs, then the odd ones.
      const auto bytes = [&](__m256i d) {
        return _mm256_packus_epi16(w.Clip<kUnit>(_mm256_add_epi16(even, d)),
                                   w.Clip<kUnit>(_mm256_add_epi16(odd, d)));
      };
      __m256i byte[4];
      byte[R] = bytes(dr);
      byte[G] = bytes(dg);
      byte[B] = bytes(db);
      byte[A] = opaque;
      const __m256i p01e = _mm256_unpacklo_epi8(byte[0], byte[1]), p01o = _mm256_unpackhi_epi8(byte[0], byte[1]);
      const __m256i p23e = _mm256_unpacklo_epi8(byte[2], byte[3]), p23o = _mm256_unpackhi_epi8(byte[2], byte[3]);
      const __m256i e0 = _mm256_unpacklo_epi16(p01e, p23e), e1 = _mm256_unpackhi_epi16(p01e, p23e);
      const __m256i o0 = _mm256_unpacklo_epi16(p01o, p23o), o1 = _mm256_unpackhi_epi16(p01o, p23o);
      uint8_t* out = (line ? d1 : d0) + 8 * int64_t{i};
      const auto put = [](uint8_t* to, __m256i v) {
        if (kStream)
          _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
        else
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
      };
      put(out, _mm256_unpacklo_epi32(e0, o0));       // pixels 0-7
      put(out + 32, _mm256_unpackhi_epi32(e0, o0));  // 8-15
      put(out + 64, _mm256_unpacklo_epi32(e1, o1));  // 16-23
      put(out + 96, _mm256_unpackhi_epi32(e1, o1));  // 24-31
    }
  }
  if (kStream) _mm_sfence();  // the streamed stores are weakly ordered
  Yuv420ToRgb32Tail(l, i);    // the last chroma samples one at a time
}

template <int R, int G, int B, int A>
void Run(const TYuv420Rgb32Lines& l) {
  const bool unit = (l.Wide.K + 32768) >> 16 == 1;
  if (l.Stream)
    return unit ? Lines<R, G, B, A, true, true>(l) : Lines<R, G, B, A, true, false>(l);
  return unit ? Lines<R, G, B, A, false, true>(l) : Lines<R, G, B, A, false, false>(l);
}

}  // namespace

void Yuv420ToRgb32_AVX2(const TYuv420Rgb32Lines& l) {
  WithRgb32Order(l, [&]<int R, int G, int B, int A>() { Run<R, G, B, A>(l); });
}

}  // namespace qel
