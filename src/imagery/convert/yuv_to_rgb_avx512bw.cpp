// The AVX-512 (F and BW) form of 4:2:0 to 32-bit RGB: 64 pixels of each
// line of a pair (32 chroma samples) per step, and the last samples in one
// step whose loads and stores are masked to the pixels the lines have.
//
// The AVX2 form's arithmetic (TYuvWideFit, TYuvChromaRound, see
// yuv_to_rgb_avx2.cpp) on 512-bit vectors: each 16-bit lane holds one pixel
// pair of a line, the even pixel in one vector and the odd one in another.
// The luma bias is added to the chroma offsets once, where they are made,
// instead of to every pixel; the sums are taken modulo 2^16 either way.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "imagery/convert/yuv_to_rgb_lines.h"

namespace qel {

namespace {

struct TWide512 {
  __m512i kl, m, qhigh;
  explicit TWide512(const TYuvWideFit& w) {
    // K = m * 65536 + kl with kl in -32768..32767.
    const int32_t mm = (w.K + 32768) >> 16, kk = w.K - mm * 65536;
    kl = _mm512_set1_epi16(static_cast<int16_t>(kk));
    m = _mm512_set1_epi16(static_cast<int16_t>(mm));
    qhigh = _mm512_set1_epi16(static_cast<int16_t>(w.QHigh));  // modulo 2^16, as all the sums
  }

  // The component, not yet clamped, of t = y + YBias + d. kUnit: m is 1.
  template <bool kUnit>
  [[gnu::always_inline]] __m512i Clip(__m512i t) const {
    const __m512i whole = kUnit ? t : _mm512_mullo_epi16(t, m);
    return _mm512_add_epi16(_mm512_add_epi16(whole, _mm512_mulhi_epi16(t, kl)), qhigh);
  }
};

// The order of a step's 32-bit units (two pixel pairs of luma, two chroma
// samples) in the vectors: 128-bit lane L holds units L, 4 + L, 8 + L and
// 12 + L, so that the in-lane unpacks that lay the pixels out leave sixteen
// pixels in memory order in each of the four vectors they end with.
inline __m512i PixelOrder() { return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15); }

// Permutes and unpacks of 32-bit units. (The zero-masked forms of the
// intrinsics say what the unmasked ones leave undefined, of which GCC 12
// warns; with every lane kept they are the same instructions.)
inline __m512i Permute32(__m512i order, __m512i v) { return _mm512_maskz_permutexvar_epi32(0xFFFF, order, v); }
inline __m512i UnpackLo32(__m512i a, __m512i b) { return _mm512_maskz_unpacklo_epi32(0xFFFF, a, b); }
inline __m512i UnpackHi32(__m512i a, __m512i b) { return _mm512_maskz_unpackhi_epi32(0xFFFF, a, b); }

constexpr int32_t kAhead = 256;  // chroma samples whose offsets are made ahead, a multiple of 32

// The low n bits of a mask (n in 0..64).
inline uint64_t LowBits(int32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The offsets of chroma samples from..to into t, plus the luma bias: for
// each block of 32, blue's, green's and red's. A last block that is not
// whole reads only the samples there are. They are computed where the
// converter has their 16-bit form, else read from its tables.
void ChromaOffsets(const TYuv420Rgb32Lines& l, int32_t from, int32_t to, __m512i* t) {
  const TYuvChromaRound& fit = l.ChromaRound;
  const __m512i bias = _mm512_set1_epi16(128);
  const __m512i ybias = _mm512_set1_epi16(l.Wide.YBias);
  const __m512i order = PixelOrder();
  __m512i n[4], q[4];
  for (int k = 0; k < 4; ++k) {
    n[k] = _mm512_set1_epi16(fit.N[k]);
    q[k] = _mm512_set1_epi16(fit.Q[k]);
  }
  // One table's offsets: the whole part and the rounding multiply,
  // negative ones rounded toward zero.
  const auto offsets = [&](__m512i c, int table) {
    const __m512i f = _mm512_add_epi16(_mm512_mullo_epi16(c, n[table]), _mm512_mulhrs_epi16(c, q[table]));
    return _mm512_sub_epi16(f, _mm512_srai_epi16(f, 15));
  };
  for (int32_t c = from; c < to; c += 32, t += 3) {
    const int32_t count = std::min(to - c, int32_t{32});
    if (fit.Exact) {
      const __mmask64 have = LowBits(count);
      const auto centred = [&](const uint8_t* p) {
        const __m512i s =
            _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, _mm512_maskz_loadu_epi8(have, p), 0));
        return Permute32(order, _mm512_sub_epi16(s, bias));
      };
      const __m512i u = centred(l.U + c), v = centred(l.V + c);
      _mm512_store_si512(t, _mm512_add_epi16(offsets(u, 0), ybias));
      _mm512_store_si512(t + 1, _mm512_add_epi16(_mm512_add_epi16(offsets(u, 1), offsets(v, 3)), ybias));
      _mm512_store_si512(t + 2, _mm512_add_epi16(offsets(v, 2), ybias));
    } else {
      // UTab: blue low, green's part high; VTab: red low, green's part high.
      alignas(64) int16_t r[32] = {}, g[32] = {}, b[32] = {};
      for (int32_t k = 0; k < count; ++k) {
        const uint32_t uu = l.UTab[l.U[c + k]], vv = l.VTab[l.V[c + k]];
        b[k] = static_cast<int16_t>(uu);
        r[k] = static_cast<int16_t>(vv);
        g[k] = static_cast<int16_t>(static_cast<int16_t>(uu >> 16) + static_cast<int16_t>(vv >> 16));
      }
      const auto load = [&](const int16_t* p) {
        return _mm512_add_epi16(Permute32(order, _mm512_load_si512(p)), ybias);
      };
      _mm512_store_si512(t, load(b));
      _mm512_store_si512(t + 1, load(g));
      _mm512_store_si512(t + 2, load(r));
    }
  }
}

// One line's pixels of pairs i.. (all 32 unless kMasked, then `rest`), with
// the offsets of their chroma samples (the luma bias in them).
template <int R, int G, int B, int A, bool kStream, bool kUnit, bool kMasked>
[[gnu::always_inline]] inline void Line(const TWide512& w, const uint8_t* luma, uint8_t* out, __m512i db, __m512i dg,
                                        __m512i dr, int32_t rest) {
  const __m512i low_byte = _mm512_set1_epi16(0x00FF);
  const __m512i opaque = _mm512_set1_epi8(static_cast<char>(0xFF));
  const __m512i raw = kMasked ? _mm512_maskz_loadu_epi8(LowBits(2 * rest), luma) : _mm512_loadu_si512(luma);
  const __m512i y = Permute32(PixelOrder(), raw);
  const __m512i even = _mm512_and_si512(y, low_byte);
  const __m512i odd = _mm512_srli_epi16(y, 8);
  // Each component's bytes, clamped: per lane the even pixels of its
  // eight pairs, then the odd ones.
  const auto bytes = [&](__m512i d) {
    return _mm512_packus_epi16(w.Clip<kUnit>(_mm512_add_epi16(even, d)), w.Clip<kUnit>(_mm512_add_epi16(odd, d)));
  };
  __m512i byte[4];
  byte[R] = bytes(dr);
  byte[G] = bytes(dg);
  byte[B] = bytes(db);
  byte[A] = opaque;
  const __m512i p01e = _mm512_unpacklo_epi8(byte[0], byte[1]), p01o = _mm512_unpackhi_epi8(byte[0], byte[1]);
  const __m512i p23e = _mm512_unpacklo_epi8(byte[2], byte[3]), p23o = _mm512_unpackhi_epi8(byte[2], byte[3]);
  const __m512i e0 = _mm512_unpacklo_epi16(p01e, p23e), e1 = _mm512_unpackhi_epi16(p01e, p23e);
  const __m512i o0 = _mm512_unpacklo_epi16(p01o, p23o), o1 = _mm512_unpackhi_epi16(p01o, p23o);
  const auto put = [&](int k, __m512i px) {  // pixels 16k .. 16k + 15
    uint8_t* to = out + 64 * k;
    if (kMasked)
      _mm512_mask_storeu_epi32(to, static_cast<__mmask16>(LowBits(std::clamp(2 * rest - 16 * k, 0, 16))), px);
    else if (kStream)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(to), px);
    else
      _mm512_storeu_si512(to, px);
  };
  put(0, UnpackLo32(e0, o0));
  put(1, UnpackHi32(e0, o0));
  put(2, UnpackLo32(e1, o1));
  put(3, UnpackHi32(e1, o1));
}

template <int R, int G, int B, int A, bool kStream, bool kUnit>
void Lines(const TYuv420Rgb32Lines& l) {
  const int32_t pairs = l.Pairs;
  const TWide512 w(l.Wide);
  alignas(64) __m512i offsets[3 * kAhead / 32];
  for (int32_t i = 0; i < pairs; i += 32) {
    if (i % kAhead == 0) ChromaOffsets(l, i, std::min(i + kAhead, pairs), offsets);
    const __m512i* at = offsets + 3 * ((i % kAhead) / 32);
    const __m512i db = at[0], dg = at[1], dr = at[2];
    const uint8_t *y0 = l.Y0 + 2 * int64_t{i}, *y1 = l.Y1 + 2 * int64_t{i};
    uint8_t *d0 = l.D0 + 8 * int64_t{i}, *d1 = l.D1 + 8 * int64_t{i};
    if (pairs - i >= 32) {
      // The next pair of lines' luma, which the hardware would fetch only
      // when it is read.
      _mm_prefetch(reinterpret_cast<const char*>(y1 + (y1 - y0)), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(y1 + 2 * (y1 - y0)), _MM_HINT_T0);
      Line<R, G, B, A, kStream, kUnit, false>(w, y0, d0, db, dg, dr, 32);
      Line<R, G, B, A, kStream, kUnit, false>(w, y1, d1, db, dg, dr, 32);
    } else {
      Line<R, G, B, A, kStream, kUnit, true>(w, y0, d0, db, dg, dr, pairs - i);
      Line<R, G, B, A, kStream, kUnit, true>(w, y1, d1, db, dg, dr, pairs - i);
    }
  }
  if (kStream) _mm_sfence();  // the streamed stores are weakly ordered
}

template <int R, int G, int B, int A>
void Run(const TYuv420Rgb32Lines& l) {
  const bool unit = (l.Wide.K + 32768) >> 16 == 1;
  // Streamed stores of whole vectors need lines aligned to their size.
  const bool stream = l.Stream && (reinterpret_cast<uintptr_t>(l.D0) | reinterpret_cast<uintptr_t>(l.D1)) % 64 == 0;
  if (stream) return unit ? Lines<R, G, B, A, true, true>(l) : Lines<R, G, B, A, true, false>(l);
  return unit ? Lines<R, G, B, A, false, true>(l) : Lines<R, G, B, A, false, false>(l);
}

}  // namespace

void Yuv420ToRgb32_AVX512BW(const TYuv420Rgb32Lines& l) {
  WithRgb32Order(l, [&]<int R, int G, int B, int A>() { Run<R, G, B, A>(l); });
}

}  // namespace qel
