#pragma once
// TYUVToRGBTable: planar, semi-planar and packed 8-bit YUV (and two 10-bit
// planar formats) to packed RGB of 8, 16, 24 or 32 bits, and to planar GBRP.
//
// All arithmetic happens in the constructor. It builds clip tables that take
// a luma value plus a chroma offset straight to a finished, shifted output
// component, and four 256-entry tables of chroma offsets; a pixel then costs
// three table reads and two ORs. The matrix is the standard's (BT.709 for
// YUV422P10LE whatever is asked), studio or full range by the source's
// colour space, scaled by contrast and saturation, with brightness as a luma
// offset in 0..255 units.
//
// 4:2:0 to 32 bits, the display path, has three forms chosen by the
// instruction-set level: plain table lookups; the MMX form, which computes
// the clip in 16-bit fixed point one chroma sample at a time; the SSE2 form,
// the same arithmetic eight pixels at a time. Where the processor has AVX2,
// a form of its own takes 32 pixels of each line a step with a finer fixed
// point (TYuvWideFit), and where it has AVX-512 (F and BW) the same
// arithmetic takes 64 (Yuv420ToRgb32TierFor). The constructor finds the fixed-point constants that
// give the clip tables exactly (checked over every index) and uses a form
// only when its constants exist, so all forms always write the same bytes.
//
// The routines convert groups of pixels that share a chroma sample whole;
// Convert takes the lines and columns of an odd size that do not fill a
// group through a copy of whole groups (color_converters.h). 8-bit outputs
// of 4:2:0 sources are ordered-dithered.
//
// Thread rules: immutable after construction; Convert may run on disjoint
// stripes from several threads at once.
#include <cstdint>
#include <vector>

#include "common/cpu_features.h"
#include "imagery/convert/color_converters.h"

namespace qel {

// The fixed-point form of a clip table: out = clamp((j * C + H) >> Shift)
// for the table index j, H = HScale * HUnit (both fit in 16 bits).
struct TYuvClipFit {
  bool Exact = false;
  int16_t C = 0;
  int16_t HUnit = 0;
  int16_t HScale = 0;
  int32_t Shift = 0;
};

// The finer fixed-point form of a clip table that the AVX2 form uses:
// out = clamp(floor((j * K + H) / 65536)) for the table index j. The form
// takes j * K + H as (y + YBias + d) * K + QHigh * 65536 for the luma y and
// the chroma offset d (j = y + d), so that a component costs one 16-bit
// high multiply (see yuv_to_rgb_avx2.cpp).
struct TYuvWideFit {
  bool Exact = false;
  int32_t K = 0;
  int32_t H = 0;
  int16_t YBias = 0;
  int32_t QHigh = 0;  // (H - YBias * K) / 65536, exactly
};

// The fixed-point form of the four chroma offset tables (blue's by U,
// green's by U, red's by V, green's by V, in that order): for c = chroma - 128,
//   F = (c * Q + 2^(Shift - 1)) >> Shift,  offset = F + 1 when F < 0, else F
// (the tables round halves up and truncate toward zero), with Q = Qh * 256 + Ql
// so that a vector multiply-add of (c, c << 8) by (Ql, Qh) gives c * Q in 32
// bits. Found only when it gives every entry of every table (checked over
// all 256).
struct TYuvChromaFit {
  bool Exact = false;
  int32_t Shift = 0;
  int16_t Qh[4] = {};
  int16_t Ql[4] = {};
};

// The same four tables in the 16-bit form of the AVX2 form: for table t,
//   F = c * N[t] + ((c * Q[t] + 2^14) >> 15),  offset = F + 1 when F < 0, else F
// (N the slope's nearest whole number, one rounding multiply for the rest).
// Found only when it gives every entry of every table.
struct TYuvChromaRound {
  bool Exact = false;
  int16_t N[4] = {};
  int16_t Q[4] = {};
};

// What the 4:2:0 to 32-bit line routines read (yuv_to_rgb_sse2.cpp).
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
};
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

class TYUVToRGBTable : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TYUVToRGBTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                 float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  // The clip tables' width and where index 0 lies in them.
  int32_t TableWidth() const { return W_; }
  int32_t TableOrigin() const { return origin_; }
  // Which 4:2:0 to 32-bit form serves this converter: 0 plain, 1 MMX, 2 SSE2,
  // 3 SSE2 in its AVX2 form, 4 in its AVX-512 form.
  int Tier() const { return tier_; }
  // Whether the vector forms compute the chroma offsets (else they look
  // them up); either way they are the tables' values.
  bool ChromaComputed() const { return chroma_fit_.Exact && chroma_round_.Exact; }
  // Any form with the chroma offsets looked up even where they could be
  // computed (tests compare both ways).
  void ConvertWithTier(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst,
                       int32_t StartLine, int32_t StripeSize) const;
  bool Alpha_lsb() const { return alpha_lsb_; }

  // Any form of the 4:2:0 to 32-bit routine, whatever the level (tests).
  void ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                       int32_t StripeSize) const;

 private:
  template <typename Writer>
  void Bind(const Writer& w);
  void Yuv420Rgb32(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                   int32_t StripeSize) const;
  void CopyAlpha(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  bool alpha_lsb_ = false;
  int32_t W_ = 0, origin_ = 0;
  int tier_ = 0;
  int bytes_ = 0;  // bytes per destination pixel in plane 0 (0: planar GBRP)
  // The clip tables, index 0 at origin_ of each block: red, blue, green.
  std::vector<uint32_t> t32_;
  std::vector<uint16_t> t16_;
  std::vector<uint8_t> t8_;
  // The same clip without shifts (the 0..255 value), for 24 bits and the fit.
  std::vector<uint8_t> clip_;
  // Chroma offsets in table entries, by chroma byte.
  int16_t rV_[256], gU_[256], gV_[256], bU_[256];
  // The same offsets two by two for the vector forms (see TYuv420Rgb32Lines).
  uint32_t uTab_[256], vTab_[256];
  TYuvClipFit fit_;
  TYuvWideFit wide_fit_;
  TYuvChromaFit chroma_fit_;
  TYuvChromaRound chroma_round_;
  uint8_t byte_r_ = 0, byte_g_ = 0, byte_b_ = 0, byte_a_ = 0;
};

}  // namespace qel
