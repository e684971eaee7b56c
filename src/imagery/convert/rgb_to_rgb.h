#pragma once
// TRGBtoRGBConverter: repacking between the RGB formats.
//
// 24- and 32-bit byte orders among themselves (a source without alpha gives
// 255); 24- and 32-bit pixels down to the 4-, 8- and 16-bit packings, whose
// fields take the components' top bits (ARGB32 to the 3-3-2 formats is
// ordered-dithered); RGB555LE up to BGRA32; palettes expanded to 24 or 32
// bits; 24- and 32-bit pictures quantized to PAL2, PAL4 (network quantizer)
// and PAL8 (octree, 254 colours; entries 254 and 255 stay transparent
// black). A format to itself copies its rows (plane 0; all three planes of
// GBRP). Other pairs have no routine (not Ready).
//
// The packings are the formats' own (rgb_layout.h); the 4-bit formats hold
// one pixel per nibble, the first pixel of a byte in its low nibble
// (bit_rows.h), and an odd last pixel leaves its byte's other nibble zero.
//
// Quantizing needs the whole source picture for its palette: such a
// converter is not Sliceable, and each call quantizes anew.
//
// Thread rules: immutable after construction; the per-call state (the line
// counter of the dither, the converted palette, the quantizer) lives in the
// call, so sliceable conversions may run on disjoint stripes at once.
#include <cstdint>
#include <functional>

#include "imagery/convert/color_converters.h"

namespace qel {

class TRGBtoRGBConverter : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TRGBtoRGBConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                     float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  bool Sliceable() const override { return !quantizing_; }
  bool Src_Skip_Byte() const { return src_skip_byte_; }
  int32_t PalSize() const { return pal_size_; }

 private:
  // (source line, destination line, pixels, line index within the stripe)
  using TLineProc = std::function<void(const uint8_t* s, uint8_t* d, int32_t width, int32_t line)>;
  void Lines(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Quantize(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  TLineProc RGBToY;
  bool src_skip_byte_ = false;
  bool quantizing_ = false;
  int32_t pal_size_ = 0;
};

}  // namespace qel
