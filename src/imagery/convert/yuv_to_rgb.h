#pragma once
// TYUVToRGBTable: planar, semi-planar and packed 8-bit YUV (and two 10-bit
// planar formats) to packed RGB of 8, 16, 24 or 32 bits, and to planar GBRP.
//
// All arithmetic happens in the constructor, in stages: the coefficients
// (the standard's matrix, BT.709 for YUV422P10LE whatever is asked, studio
// or full range by the source's colour space, scaled by contrast and
// saturation, with brightness as a luma offset in 0..255 units); the clip
// table that takes a luma value plus a chroma offset straight to a 0..255
// component, and four 256-entry tables of chroma offsets; the destination's
// packing of the clip into finished, shifted components; and, for 4:2:0 to
// 32 bits, the fixed-point constants of the vector forms. A pixel then costs
// three table reads and two ORs.
//
// 4:2:0 to 32 bits, the display path, has five forms that write the same
// bytes (yuv_to_rgb_lines.h): plain table lookups, the MMX, SSE2, AVX2 and
// AVX-512 arithmetic. The constructor finds the fixed-point constants that
// give the clip tables exactly (yuv_to_rgb_fits.h) and uses a form only when
// its constants exist.
//
// The routines convert groups of pixels that share a chroma sample whole;
// Convert takes the lines and columns of an odd size that do not fill a
// group through a copy of whole groups (color_converters.h). 8-bit outputs
// of 4:2:0 sources are ordered-dithered.
//
// Thread rules: immutable after construction; Convert may run on disjoint
// stripes from several threads at once.
#include <cstdint>
#include <optional>
#include <vector>

#include "imagery/convert/color_converters.h"
#include "imagery/convert/yuv_groups.h"
#include "imagery/convert/yuv_to_rgb_lines.h"

namespace qel {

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
  // The matrix entries the tables are built from (R from Y, R from V, G
  // from U, G from V, B from U) after contrast and saturation, and the luma
  // offset after brightness.
  struct TCoefficients {
    double cy, rv, gu, gv, bu, oy;
  };

  // The construction's stages, in order.
  static std::optional<TCoefficients> CoefficientsFor(EPixelFormat src_pix_fmt, float brightness, float contrast,
                                                      float saturation, TYUVStandard Standard);
  // The clip table over every index the chroma offsets (and an 8-bit
  // output's dither) can reach; false when that is too wide to hold.
  bool BuildClipTable(const TCoefficients& k, int dither);
  void BuildChromaOffsets(const TCoefficients& k);
  // The destinations by depth: the packing of the clip tables and the
  // routine (none leaves the converter not Ready).
  void ChooseRgb32(const TCoefficients& k);
  void ChooseRgb24(int8_t serves);
  void ChooseSmallPacking(int8_t serves);
  void PackRgb32();
  // The vector forms' constants for 4:2:0 to 32 bits, and the form to use.
  void FitVectorForms(const TCoefficients& k);

  // The routines, one per kind of destination.
  void Yuv420ToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void AyuvToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void YuvToRgb32(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void YuvToRgb24(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void YuvToGbrp(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Yuv420ToRgb16(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Yuv420ToRgb8Dithered(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                            int32_t StripeSize) const;

  // Each pixel the OR of its entries in the three tables, stored whole.
  template <typename TEntry>
  void PackedPixels(const std::vector<TEntry>& tables, const TQelPictureBase& src, TQelPictureBase& dst,
                    int32_t StartLine, int32_t StripeSize) const;
  // 4:2:0 to 32 bits in one form, a line pair at a time, then the alpha plane.
  void Yuv420Rgb32(int tier, bool computed_chroma, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                   int32_t StripeSize) const;
  void CopyAlpha(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  bool alpha_lsb_ = false;
  int32_t W_ = 0, origin_ = 0;
  // The indices the table is filled for (the chroma offsets' reach).
  int32_t first_ = 0, last_ = 0;
  int tier_ = 0;
  int bytes_ = 0;  // bytes per destination pixel in plane 0 (0: planar GBRP)
  convert::TYuvGroupReader reader_;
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
