/*
 * Pairs the implementations of a row routine with the tiers they need, one list per routine, built
 * on the first call and returned by reference. The parameterised suites turn a list into test
 * cases, skipping tiers the host lacks, while the selection test searches it for a chosen function
 * pointer to learn that pointer's tier name. An implementation absent from its list is therefore
 * neither run by the suites nor recognised by the selection test, which reports it as "unknown".
 */
#pragma once
// Every variant of the row primitives with its tier, for the family suites
// and the selection tables.
#include <vector>

#include "imagery/row/pixel_variants.h"
#include "imagery/row/row_harness.h"

namespace qel::test {

template <class TFn>
using TVariants = std::vector<TVariant<TFn>>;

// name_C, name_MMX, ... as the variants of one routine.
#define QEL_V(name, tier, suffix) \
  TVariant<decltype(name##_C)> { #name, k##tier##Tier, name##_##suffix }

// A function-local static is ready whenever it is asked for, even while the suites are
// instantiated during static initialisation. There is no MMX entry, so an MMX-only processor is
// expected to get plain.
inline const TVariants<TMoveFn>& MoveVariants() {
  static const TVariants<TMoveFn> v{QEL_V(Move, Plain, C), QEL_V(Move, Sse2, SSE2)};
  return v;
}

// The tier is spelled twice because the constant and the function suffix differ in case: FillWords
// with Sse2, SSE2 gives "FillWords", kSse2Tier and FillWords_SSE2.
#define QEL_FILL_VARIANTS(name) QEL_V(name, Plain, C), QEL_V(name, Mmx, MMX), QEL_V(name, Sse2, SSE2)
inline const TVariants<TFillFn>& FillWordsVariants() {
  static const TVariants<TFillFn> v{QEL_FILL_VARIANTS(FillWords)};
  return v;
}
inline const TVariants<TFillFn>& FillTriplesVariants() {
  static const TVariants<TFillFn> v{QEL_FILL_VARIANTS(FillTriples)};
  return v;
}
inline const TVariants<TFillFn>& FillDWordsVariants() {
  static const TVariants<TFillFn> v{QEL_FILL_VARIANTS(FillDWords)};
  return v;
}
inline const TVariants<TFillByteLaneFn>& FillByteLaneVariants() {
  static const TVariants<TFillByteLaneFn> v{QEL_FILL_VARIANTS(FillByteLane)};
  return v;
}
#undef QEL_FILL_VARIANTS

// SSE2 is the highest tier that needs no SSSE3 here, so a processor with SSE3 but not SSSE3 is
// expected to get it.
#define QEL_BLEND_VARIANTS(name)                                                                    \
  QEL_V(name, Plain, C), QEL_V(name, Mmx, MMX), QEL_V(name, Sse2, SSE2), QEL_V(name, Sse41, SSE41), \
      QEL_V(name, Avx2, AVX2)
// The Msb and Lsb lists have the same type, so the compiler would accept one in place of the
// other.
inline const TVariants<TBlendFn>& BlendOver32MsbVariants() {
  static const TVariants<TBlendFn> v{QEL_BLEND_VARIANTS(BlendOver32Msb)};
  return v;
}
inline const TVariants<TBlendFn>& BlendOver32LsbVariants() {
  static const TVariants<TBlendFn> v{QEL_BLEND_VARIANTS(BlendOver32Lsb)};
  return v;
}
inline const TVariants<TBlendConstFn>& BlendOverConst32MsbVariants() {
  static const TVariants<TBlendConstFn> v{QEL_BLEND_VARIANTS(BlendOverConst32Msb)};
  return v;
}
inline const TVariants<TBlendConstFn>& BlendOverConst32LsbVariants() {
  static const TVariants<TBlendConstFn> v{QEL_BLEND_VARIANTS(BlendOverConst32Lsb)};
  return v;
}
inline const TVariants<TBlendConstFn>& BlendConst32Variants() {
  static const TVariants<TBlendConstFn> v{QEL_BLEND_VARIANTS(BlendConst32)};
  return v;
}
inline const TVariants<TBlendMaskFn>& BlendMask8Variants() {
  static const TVariants<TBlendMaskFn> v{QEL_BLEND_VARIANTS(BlendMask8)};
  return v;
}
inline const TVariants<TBlendConstFn>& BlendConst8Variants() {
  static const TVariants<TBlendConstFn> v{QEL_BLEND_VARIANTS(BlendConst8)};
  return v;
}
inline const TVariants<TBlendMaskConstFn>& BlendMaskConst8Variants() {
  static const TVariants<TBlendMaskConstFn> v{QEL_BLEND_VARIANTS(BlendMaskConst8)};
  return v;
}
#undef QEL_BLEND_VARIANTS

inline const TVariants<TMaskFillFn>& MaskFill32Variants() {
  static const TVariants<TMaskFillFn> v{QEL_V(MaskFill32, Plain, C), QEL_V(MaskFill32, Sse2, SSE2),
                                        QEL_V(MaskFill32, Sse41, SSE41)};
  return v;
}
inline const TVariants<TMaskFillFn>& MaskFillAlpha32Variants() {
  static const TVariants<TMaskFillFn> v{QEL_V(MaskFillAlpha32, Plain, C), QEL_V(MaskFillAlpha32, Sse2, SSE2),
                                        QEL_V(MaskFillAlpha32, Sse41, SSE41)};
  return v;
}

// With no SSE2 entry, a processor that has SSE2 falls back to MMX, or to plain if it lacks MMX
// too.
inline const TVariants<TSubSampleFn>& SubSampleVariants() {
  static const TVariants<TSubSampleFn> v{QEL_V(SubSample, Plain, C), QEL_V(SubSample, Mmx, MMX),
                                         QEL_V(SubSample, Ssse3, SSSE3), QEL_V(SubSample, Sse41, SSE41)};
  return v;
}
// The list ends at SSSE3, so a processor reporting SSE4.1 without SSSE3 is expected to get SSE2.
inline const TVariants<TSplitUVFn>& SplitUVVariants() {
  static const TVariants<TSplitUVFn> v{QEL_V(SplitUV, Plain, C), QEL_V(SplitUV, Mmx, MMX), QEL_V(SplitUV, Sse2, SSE2),
                                       QEL_V(SplitUV, Ssse3, SSSE3)};
  return v;
}
inline const TVariants<TMergeUVFn>& MergeUVVariants() {
  static const TVariants<TMergeUVFn> v{QEL_V(MergeUV, Plain, C), QEL_V(MergeUV, Mmx, MMX), QEL_V(MergeUV, Sse2, SSE2)};
  return v;
}
// The tier matters to the expected output as well: plain applies the bounds everywhere, the others
// only to the last Count mod 8 outputs.
inline const TVariants<TDeinterlaceLineFn>& DeinterlaceLineVariants() {
  static const TVariants<TDeinterlaceLineFn> v{QEL_V(DeinterlaceLine, Plain, C), QEL_V(DeinterlaceLine, Mmx, MMX),
                                               QEL_V(DeinterlaceLine, Sse2, SSE2),
                                               QEL_V(DeinterlaceLine, Sse41, SSE41)};
  return v;
}

#undef QEL_V

}  // namespace qel::test
