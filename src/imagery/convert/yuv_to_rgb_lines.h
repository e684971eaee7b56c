#pragma once
// The line routines of 4:2:0 to 32-bit RGB, the display path: one pair of
// luma lines with their chroma line per call, in five forms that write the
// same bytes. The plain form reads the converter's clip tables; the MMX form
// computes the clip in 16-bit fixed point (TYuvClipFit) one chroma sample at
// a time; the SSE2 form does the same eight pixels at a time; the AVX2 form
// takes 32 pixels of each line a step with a finer fixed point
// (TYuvWideFit), and the AVX-512 form (F and BW) 64. Which one serves is
// Yuv420ToRgb32TierFor's choice; a vector form serves only where the
// converter found its fixed point (yuv_to_rgb_fits.h).
//
// Thread rules: pure functions of their arguments.
#include <cstdint>

#include "common/cpu_features.h"
#include "imagery/convert/yuv_to_rgb_fits.h"

namespace qel {

// What the 4:2:0 to 32-bit line routines read.
struct TYuv420Rgb32Lines {
  const uint8_t* Y0;
  const uint8_t* Y1;
  const uint8_t* U;
  const uint8_t* V;
  uint8_t* D0;
  uint8_t* D1;
  int32_t Pairs;         // pixel pairs per line
  const uint32_t* UTab;  // by U: blue's offset in the low half, green's part in the high half
  const uint32_t* VTab;  // by V: red's offset in the low half, green's part in the high half
  TYuvClipFit Fit;
  TYuvWideFit Wide;
  const uint8_t* Clip;  // the clip table's 0..255 values, index 0 (for the tails)
  // The chroma offsets computed instead of looked up, when Exact.
  TYuvChromaFit Chroma;
  TYuvChromaRound ChromaRound;
  uint8_t ByteR, ByteG, ByteB, ByteA;  // where each component goes in a pixel
  // Write past the caches (the destination lines are aligned to 32 bytes and
  // the call writes more than they hold).
  bool Stream;
  // The plain form's tables: the 32-bit clip tables at index 0 (each entry
  // a finished, shifted component, red's with the opaque alpha) and the
  // chroma offsets by chroma byte.
  const uint32_t* Red;
  const uint32_t* Green;
  const uint32_t* Blue;
  const int16_t* RV;
  const int16_t* GU;
  const int16_t* GV;
  const int16_t* BU;
};

// Calls run.template operator()<R, G, B, A>() with the byte each component
// takes in a pixel, for the four 32-bit orders the vector forms are built
// for; any other order writes nothing (the converter does not pick a vector
// form for it).
template <class TRun>
void WithRgb32Order(const TYuv420Rgb32Lines& l, TRun&& run) {
  switch (l.ByteR << 6 | l.ByteG << 4 | l.ByteB << 2 | l.ByteA) {
    case 2 << 6 | 1 << 4 | 0 << 2 | 3:  // BGRA32
      return run.template operator()<2, 1, 0, 3>();
    case 0 << 6 | 1 << 4 | 2 << 2 | 3:  // RGBA32
      return run.template operator()<0, 1, 2, 3>();
    case 1 << 6 | 2 << 4 | 3 << 2 | 0:  // ARGB32
      return run.template operator()<1, 2, 3, 0>();
    case 3 << 6 | 2 << 4 | 1 << 2 | 0:  // ABGR32
      return run.template operator()<3, 2, 1, 0>();
    default:
      return;
  }
}

// The plain form: three table reads a pixel.
void Yuv420ToRgb32_C(const TYuv420Rgb32Lines& l);
// The MMX form's arithmetic: the clip from Fit, one chroma sample a step.
void Yuv420ToRgb32_MMX(const TYuv420Rgb32Lines& l);
// Eight pixels of each line a step (yuv_to_rgb_sse2.cpp).
void Yuv420ToRgb32_SSE2(const TYuv420Rgb32Lines& l);
// The vector forms' bytes one chroma sample at a time, from pair `from` to
// the end of the lines (their tails), from the clip table.
void Yuv420ToRgb32Tail(const TYuv420Rgb32Lines& l, int32_t from);
// The same bytes 32 pixels of each line at a time from the wide fit
// (yuv_to_rgb_avx2.cpp).
void Yuv420ToRgb32_AVX2(const TYuv420Rgb32Lines& l);
// The same bytes 64 pixels of each line at a time, the last ones too
// (yuv_to_rgb_avx512bw.cpp).
void Yuv420ToRgb32_AVX512BW(const TYuv420Rgb32Lines& l);

// Which 4:2:0 to 32-bit form serves, by the instruction-set level, the
// processor's features and whether the clip's fixed points were found:
// 0 plain, 1 MMX, 2 SSE2, 3 its AVX2 form, 4 its AVX-512 form.
int Yuv420ToRgb32TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_wide_fit);

}  // namespace qel
