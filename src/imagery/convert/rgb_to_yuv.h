#pragma once
// TRGBToYUVTable: packed RGB of 8, 16, 24 or 32 bits, planar GBRP, 1-bit
// monochrome and the 8- and 16-bit grey formats to the planar, semi-planar
// and packed YUV formats.
//
// The constructor turns the standard's matrix (studio or full range by the
// destination) into per-byte contribution tables: a pixel's Y, U and V are
// sums of table entries, each the product of one byte's components rounded
// on its own (truncate(x + 0.5) toward zero). It classifies the source's
// layout, builds that layout's tables, then chooses the routine for the
// pair. A chroma sample covering n pixels is the mean of their
// contributions rounded down, plus 128.
//
// A 32-bit source whose blend mode is BM_ALPHAOVER is laid over the existing
// content of a 4:2:0 destination by its alpha and main_alpha.
//
// 24- and 32-bit sources to 4:2:0 have five forms chosen by the
// instruction-set level and the processor's features (plain, MMX, SSE2 and
// SSE2 in its AVX2 and AVX-512 forms) that write the same bytes: the vector
// forms compute each contribution in a fixed point of their own (TRgbYuvFit,
// TRgbYuvRoundFit, rgb_to_yuv_fits.h), which the constructor finds and
// checks against every entry of the tables; a form without one is not used
// (rgb_to_yuv_lines.h).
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

#include "imagery/convert/color_converters.h"
#include "imagery/convert/convert_lines.h"
#include "imagery/convert/rgb_to_yuv_lines.h"

namespace qel {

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
  // How the source's pixels are read: whole colour bytes (24 and 32 bits),
  // a 16-bit unit, one byte, nibbles, GBRP's planes, grey, single bits.
  enum class TSource : uint8_t { None, Bytes, Packed16, Byte8, Nibble, Gbrp, Gray8, Gray16BE, Gray16LE, Mono };
  static TSource SourceOf(EPixelFormat f);
  bool RgbSource() const {
    return src_ == TSource::Bytes || src_ == TSource::Gbrp || src_ == TSource::Packed16 || src_ == TSource::Byte8;
  }
  bool GraySource() const { return src_ == TSource::Gray8 || src_ == TSource::Gray16BE || src_ == TSource::Gray16LE; }

  // The matrix rows Y, U, V by columns R, G, B, and the luma offset.
  struct TMatrix {
    const float* m;
    int32_t offset;
  };
  // The construction's stages: the contribution tables of the source's
  // layout (false: a 16-bit source without a packing), then the routine.
  bool BuildContributions(const TMatrix& m);
  // The contributions of a byte at position k with value v that carries the
  // components (r, g, b), each product rounded on its own or, whole_sum,
  // their sum at once.
  void SetContribution(const TMatrix& m, int k, int v, double r, double g, double b, bool whole_sum);
  void BuildByteContributions(const TMatrix& m);
  void BuildGbrpContributions(const TMatrix& m);
  bool BuildPacked16Contributions(const TMatrix& m);
  void BuildByte8Contributions(const TMatrix& m);
  void ChooseRoutine();

  // One source pixel as colour contributions (and its alpha).
  struct TPixel {
    int32_t y, u, v;
    uint8_t a;
  };
  TPixel ReadPixel(const TQelPictureBase& src, int32_t y, int32_t x) const;

  // The routines.
  void MonoToLuma(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  // Compositing, the 4:2:0 forms or the chroma groups, then the alpha plane.
  void RgbToYuv(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void AlphaOver420(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void ConvertGroups(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void CopyAlphaPlane(const TQelPictureBase& src, TQelPictureBase& dst, const convert::TStripe& st) const;
  void Rgb420(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  bool full_ = false;
  bool alpha_first_ = false;
  TSource src_ = TSource::None;
  convert::TYuvLayout dst_ = convert::TYuvLayout::None;
  bool blendable_ = false;   // 32-bit RGB to 4:2:0: may be laid over the destination
  bool copy_alpha_ = false;  // 32-bit RGB to planar: alpha bytes into the alpha plane
  int tier_ = -1;
  int32_t bytes_ = 0, first_ = 0;
  TRgbYuvFit fit_;
  TRgbYuvRoundFit round_;
};

}  // namespace qel
