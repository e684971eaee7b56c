#pragma once
// The vertical pass of the SIMD tiers, shared by their files. Include it
// inside an anonymous namespace of a file compiled for one instruction set,
// after defining there:
//   __m128i Widen8(const uint8_t* p);                      8 bytes -> 8 lanes
//   void Widen16(const uint8_t* p, __m128i& lo, __m128i& hi);  16 bytes -> 16
//   __m128i Broadcast(const TSplatEntry* splat, int32_t v);
// Everything here then has that file's internal linkage and instruction set,
// so no other tier can pick up a copy built for this one.
//
// Columns go 16, then 8 at a time in 16-bit lanes (products keep their low
// 16 bits, as the bank's sums of 8-bit samples need no more), the rest one
// at a time with 32-bit sums; Round adds 32 before the shift.

// 16 columns of a vertical pass: the rows' bytes widened to 16-bit lanes,
// times the broadcast weights, summed in 16-bit lanes. Taps > 0 is a fixed
// count the compiler unrolls; 0 takes the count at run time.
template <int Taps>
inline void Vertical16(const uint8_t* const* rows, const __m128i* w, int32_t taps, int32_t i, __m128i& lo,
                       __m128i& hi) {
  const int32_t n = Taps > 0 ? Taps : taps;
  lo = _mm_setzero_si128();
  hi = _mm_setzero_si128();
  for (int32_t k = 0; k < n; ++k) {
    __m128i blo, bhi;
    Widen16(rows[k] + i, blo, bhi);
    lo = _mm_add_epi16(lo, _mm_mullo_epi16(blo, w[k]));
    hi = _mm_add_epi16(hi, _mm_mullo_epi16(bhi, w[k]));
  }
}

template <int Taps, bool Round>
void VerticalBody(const uint8_t* const* rows, const __m128i* w, const int32_t* pw, int32_t taps, int16_t* dst,
                  int32_t n) {
  const __m128i bias = _mm_set1_epi16(Round ? 32 : 0);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i lo, hi;
    Vertical16<Taps>(rows, w, taps, i, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_srai_epi16(_mm_add_epi16(lo, bias), 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_srai_epi16(_mm_add_epi16(hi, bias), 6));
  }
  for (; i + 8 <= n; i += 8) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t k = 0; k < taps; ++k) acc = _mm_add_epi16(acc, _mm_mullo_epi16(Widen8(rows[k] + i), w[k]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_srai_epi16(_mm_add_epi16(acc, bias), 6));
  }
  for (; i < n; ++i) {
    int32_t s = Round ? 32 : 0;
    for (int32_t k = 0; k < taps; ++k) s += rows[k][i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}

template <bool Round>
void VerticalBytes(const uint8_t* src, int16_t* dst, int32_t n, const TFilterDescriptor* c) {
  const int32_t taps = c->max_tap;
  const int32_t* pw = c->pos_weight;
  if (taps == 1) {
    const uint8_t* row = src + pw[0];
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
      __m128i lo, hi;
      Widen16(row + i, lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), hi);
    }
    for (; i < n; ++i) dst[i] = row[i];
    return;
  }
  // The rows and broadcast weights of up to 32 taps are gathered once per
  // line; longer filters (strong reductions) fetch each weight as they go.
  constexpr int32_t kChunk = 32;
  const TSplatEntry* splat = SplatCenter();
  if (taps <= kChunk) {
    const uint8_t* rows[kChunk];
    __m128i w[kChunk];
    for (int32_t k = 0; k < taps; ++k) {
      rows[k] = src + pw[2 * k];
      w[k] = Broadcast(splat, pw[2 * k + 1]);
    }
    switch (taps) {
      case 2:
        return VerticalBody<2, Round>(rows, w, pw, taps, dst, n);
      case 3:
        return VerticalBody<3, Round>(rows, w, pw, taps, dst, n);
      case 4:
        return VerticalBody<4, Round>(rows, w, pw, taps, dst, n);
      case 5:
        return VerticalBody<5, Round>(rows, w, pw, taps, dst, n);
      case 6:
        return VerticalBody<6, Round>(rows, w, pw, taps, dst, n);
      case 7:
        return VerticalBody<7, Round>(rows, w, pw, taps, dst, n);
      case 8:
        return VerticalBody<8, Round>(rows, w, pw, taps, dst, n);
      default:
        return VerticalBody<0, Round>(rows, w, pw, taps, dst, n);
    }
  }
  const __m128i bias = _mm_set1_epi16(Round ? 32 : 0);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t k = 0; k < taps; ++k)
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(Widen8(src + pw[2 * k] + i), Broadcast(splat, pw[2 * k + 1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_srai_epi16(_mm_add_epi16(acc, bias), 6));
  }
  for (; i < n; ++i) {
    int32_t s = Round ? 32 : 0;
    for (int32_t k = 0; k < taps; ++k) s += src[pw[2 * k] + i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}
