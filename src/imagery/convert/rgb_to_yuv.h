#pragma once
// TRGBToYUVTable: packed RGB of 8, 16, 24 or 32 bits, planar GBRP, 1-bit
// monochrome and the 8- and 16-bit grey formats to the planar, semi-planar
// and packed YUV formats.
//
// The constructor turns the standard's matrix (studio or full range by the
// destination) into per-byte contribution tables: a pixel's Y, U and V are
// sums of table entries, each the product of one byte's components rounded
// on its own (truncate(x + 0.5) toward zero). A chroma sample covering n
// pixels is the mean of their contributions rounded down, plus 128.
//
// A 32-bit source whose blend mode is BM_ALPHAOVER is laid over the existing
// content of a 4:2:0 destination by its alpha and main_alpha.
//
// 24- and 32-bit sources to 4:2:0 have five forms chosen by the
// instruction-set level and the processor's features (plain, MMX, SSE2 and
// SSE2 in its AVX2 and AVX-512 forms) that write the same bytes: the vector
// forms compute each contribution in a fixed point of their own (TRgbYuvFit,
// TRgbYuvRoundFit), which the constructor finds and checks against every
// entry of the tables; a form without one is not used.
//
// The routines convert groups of pixels that share a chroma sample whole;
// Convert takes the lines and columns of an odd size that do not fill a
// group through a copy of whole groups (color_converters.h). Grey sources
// write luma and neutral chroma.
//
// Thread rules: immutable after construction; Convert may run on disjoint
// stripes from several threads at once (compositing reads only its own
// stripe's lines).
#include <cstdint>
#include <functional>

#include "common/cpu_features.h"
#include "imagery/convert/color_converters.h"

namespace qel {

// The SSE2 form's fixed point for one table row (Y, U or V), by colour
// position k: for a byte value v,
//   m = (floor(2v * K[k] / 65536) + 1) >> 1   (v K / 65536 rounded half up)
//   contribution = m, or -max(m - 1, 0) where Negative[k]
// (a negative product truncated toward zero after adding 0.5), plus Base,
// the row's contribution of black (the luma offset). The form takes the
// first line as one unsigned high multiply of the doubled byte and an
// average with zero, and a negative position one saturating subtraction.
struct TRgbYuvRowFit {
  uint16_t K[3] = {};
  bool Negative[3] = {};
  int16_t Base = 0;
};

// The three rows' forms; Exact when they give every entry of every table
// (checked over all 256 values of each position) and no luma contribution
// is negative (the vector forms add luma without signs).
struct TRgbYuvFit {
  bool Exact = false;
  TRgbYuvRowFit Row[3];
};

// The fixed-point form of one table row position: its 256 contributions less
// the one of 0. Exact false when no K gives them all.
struct TRgbYuvPositionFit {
  bool Exact = false;
  uint16_t K = 0;
  bool Negative = false;
};
TRgbYuvPositionFit FitContributions(const int16_t (&table)[256]);

// The AVX2 and AVX-512 forms' fixed point, a rounding multiply: for a byte
// value v at colour position k of a row,
//   r = ((v + t) * K[k] + 2^14) >> 15
//   contribution = min(r, Clamp[k]) - Offset
// with Clamp 32767 (no clamp) where the contributions are positive and the
// offset that makes the contribution of 0 zero; a negative position's clamp
// is its offset (the zero contributions of small values). The input bias t
// is 0 but for colour position 1, whose lanes hold it twice: MiddleBias[0]
// serves luma and U, MiddleBias[1] V (a bias moves the rounding points of a
// slope that 15 bits give too coarsely, as BT.601's green for V). Base is
// the row's contribution of black (the luma offset) less the offsets.
struct TRgbYuvRoundRow {
  int16_t K[3] = {};
  int16_t Clamp[3] = {};
  int16_t Base = 0;
};

struct TRgbYuvRoundFit {
  bool Exact = false;
  TRgbYuvRoundRow Row[3];
  int16_t MiddleBias[2] = {};
};

// The rounding form of one table position at input bias t.
struct TRgbYuvRoundPosition {
  bool Exact = false;
  int16_t K = 0;
  int16_t Clamp = 0;
  int16_t Offset = 0;
};
TRgbYuvRoundPosition FitRoundedContributions(const int16_t (&table)[256], int32_t t);
// The rounding form of the three rows (positions 0, 1, 2 of each), luma
// without clamps.
TRgbYuvRoundFit FitRoundedRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]);

// What the 4:2:0 line routines of 24- and 32-bit sources read: one pair of
// source lines and the lines they give.
struct TRgbYuv420Lines {
  const uint8_t* S0;
  const uint8_t* S1;
  uint8_t* Y0;
  uint8_t* Y1;
  uint8_t* U;
  uint8_t* V;
  int32_t Pairs;  // pixel pairs per line
  int32_t Bytes;  // 3 or 4 per source pixel
  int32_t First;  // byte offset of the first colour byte (1 after a leading alpha)
  // The contribution tables by (colour position, byte value), for the
  // plain routine and the vector forms' last pairs.
  const int16_t (*RGBY)[256];
  const int16_t (*RGBU)[256];
  const int16_t (*RGBV)[256];
  TRgbYuvFit Fit;         // the SSE2 form's
  TRgbYuvRoundFit Round;  // the AVX2 and AVX-512 forms'
};
// The plain routine: one chroma sample (a 2x2 block) per step, from pair
// `from` to the end of the lines (the vector forms' tails).
void RgbToYuv420Lines_C(const TRgbYuv420Lines& l, int32_t from);
// Eight pixel pairs of each line per step, then the plain routine.
void RgbToYuv420Lines_SSE2(const TRgbYuv420Lines& l);
// Sixteen pixel pairs of each line per step, then the plain routine.
void RgbToYuv420Lines_AVX2(const TRgbYuv420Lines& l);
// The AVX2 form's arithmetic on 512-bit vectors: thirty-two pixel pairs per
// step.
void RgbToYuv420Lines_AVX512BW(const TRgbYuv420Lines& l);

// The 4:2:0 form for an instruction-set level and a set of features: 0
// plain, 1 MMX, 2 SSE2, 3 SSE2 in its AVX2 form, 4 in its AVX-512 form, each
// vector form only with its exact fit (the AVX2 and AVX-512 forms share
// theirs and fall back to SSE2).
int RgbToYuv420TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_round_fit);

class TRGBToYUVTable : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TRGBToYUVTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                 float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  bool FullScale() const { return full_; }
  bool AlphaIsFirstByte() const { return alpha_first_; }
  // Which 4:2:0 form serves the converter (RgbToYuv420TierFor); -1 none.
  int Tier() const { return tier_; }
  // The fixed-point forms of the contributions (24- and 32-bit sources to
  // 4:2:0).
  const TRgbYuvFit& Fit() const { return fit_; }
  const TRgbYuvRoundFit& RoundFit() const { return round_; }
  void ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                       int32_t StripeSize) const;

  // Contributions by (byte position, byte value); the luma offset is in
  // position 0 of RGBY.
  int16_t RGBY[3][256] = {};
  int16_t RGBU[3][256] = {};
  int16_t RGBV[3][256] = {};

 private:
  void Rgb420(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  bool full_ = false;
  bool alpha_first_ = false;
  int tier_ = -1;
  int32_t bytes_ = 0, first_ = 0;
  TRgbYuvFit fit_;
  TRgbYuvRoundFit round_;
};

}  // namespace qel
