#pragma once
// What the AVX2 and AVX-512 fill files share: the large fills, one unaligned
// vector store at each end and aligned stores between them, four a step,
// non-temporal above the threshold.
//
// Include it inside an anonymous namespace of a fill file, after
// fill_small.h and a struct TVector of that file's vectors:
//   using T = the vector type; static constexpr size_t kBytes = its size;
//   static T Splat(uint32_t pattern): the pattern in every 32-bit lane;
//   static void StoreU(uint8_t* p, T v), Store(T* p, T v), Stream(T* p, T v).
// Every copy then has that file's internal linkage and instruction set, so
// no tier can end up calling code built for another.

// One unaligned store of the pattern as it lies from byte `at` on.
inline void PutVector(uint8_t* d, size_t at, uint32_t pattern) {
  TVector::StoreU(d + at, TVector::Splat(Phase(pattern, at)));
}

// The aligned blocks [a, e), at least four: four a step, the last four
// ending at e (they may store again up to three blocks of the step before,
// which costs less than a loop for the rest would); streamed (non-temporal)
// or stored.
template <bool kStream>
[[gnu::always_inline]] inline void StoreBlocks(TVector::T* a, TVector::T* const e, TVector::T v) {
  const auto put = [v](TVector::T* p) {
    if constexpr (kStream)
      TVector::Stream(p, v);
    else
      TVector::Store(p, v);
  };
  for (; a + 4 < e; a += 4) {
    put(a);
    put(a + 1);
    put(a + 2);
    put(a + 3);
  }
  put(e - 4);
  put(e - 3);
  put(e - 2);
  put(e - 1);
}

// Beyond 256 bytes: one unaligned store at the start, aligned stores from the
// first vector boundary after dest to the last one before its end, and one
// unaligned store at the end. Out of line, so that the short fills stay
// short. (Unaligned stores from the end that overlap the aligned blocks just
// written measured a third slower from 257 to 512 bytes.)
[[gnu::noinline]] void FillLarge(uint8_t* d, size_t count, uint32_t pattern, size_t threshold) {
  using T = TVector::T;
  constexpr uintptr_t kMask = TVector::kBytes - 1;
  PutVector(d, 0, pattern);
  const uintptr_t start = reinterpret_cast<uintptr_t>(d);
  auto* a = reinterpret_cast<T*>((start + TVector::kBytes) & ~kMask);
  // At least 256 / kBytes - 1 blocks lie between the two boundaries
  // (count > 256): always four for 32-byte vectors, maybe three for 64.
  auto* const e = reinterpret_cast<T*>((start + count) & ~kMask);
  const T v = TVector::Splat(Phase(pattern, reinterpret_cast<uintptr_t>(a) - start));
  constexpr bool kFourAtLeast = 256 / TVector::kBytes - 1 >= 4;
  if (kFourAtLeast || e - a >= 4) {
    if (count <= threshold) {
      StoreBlocks<false>(a, e, v);
    } else {
      StoreBlocks<true>(a, e, v);
      _mm_sfence();  // the streamed stores are weakly ordered
    }
  } else {
    for (; a < e; ++a) TVector::Store(a, v);
  }
  PutVector(d, count - TVector::kBytes, pattern);
}
