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
// 24- and 32-bit sources to 4:2:0 have three forms chosen by the
// instruction-set level (plain, MMX, SSE2) that write the same bytes.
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

#include "imagery/convert/color_converters.h"

namespace qel {

// What the 4:2:0 line routines of 24- and 32-bit sources read.
struct TRgbYuv420Lines {
  const uint8_t* S0;
  const uint8_t* S1;
  uint8_t* Y0;
  uint8_t* Y1;
  uint8_t* U;
  uint8_t* V;
  int32_t Pairs;
  int32_t Bytes;  // 3 or 4 per source pixel
  int32_t First;  // byte offset of the first colour byte (1 after a leading alpha)
  // The three contributions of a byte in one word (TRGBToYUVTable::Packed).
  const uint64_t (*Packed)[256];
};

// A word of packed contributions: Y, U and V in fields of kPackedBits bits
// at bits 0, 21 and 42, each raised by kPackedBias so that it stays
// positive. Twelve words (a 2x2 block of three bytes each) add up without
// one field reaching into the next, so a sum of words is the words of the
// sums.
inline constexpr int kPackedBits = 21;
inline constexpr int32_t kPackedBias = 4096;
inline constexpr uint64_t kPackedMask = (uint64_t{1} << kPackedBits) - 1;
void RgbToYuv420_SSE2(const TRgbYuv420Lines& l);

class TRGBToYUVTable : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TRGBToYUVTable(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                 float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  bool FullScale() const { return full_; }
  bool AlphaIsFirstByte() const { return alpha_first_; }
  // Which 4:2:0 form serves the converter: 0 plain, 1 MMX, 2 SSE2; -1 none.
  int Tier() const { return tier_; }
  void ConvertWithTier(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                       int32_t StripeSize) const;

  // Contributions by (byte position, byte value); the luma offset is in
  // position 0 of RGBY.
  int16_t RGBY[3][256] = {};
  int16_t RGBU[3][256] = {};
  int16_t RGBV[3][256] = {};
  // The same three contributions of each (position, value) in one word,
  // for the SSE2 form of 4:2:0: three loads a pixel instead of nine.
  uint64_t Packed[3][256] = {};

 private:
  void Rgb420(int tier, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  bool full_ = false;
  bool alpha_first_ = false;
  int tier_ = -1;
  int32_t bytes_ = 0, first_ = 0;
};

}  // namespace qel
