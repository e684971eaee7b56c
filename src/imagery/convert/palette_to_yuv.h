#pragma once
// TPaletteToYUVConverter: the RGB palette formats (PAL2, PAL4, PAL8) to YUV.
// Each call converts the source's palette once (with alpha) and looks the
// pixels up in it: AYUV, 4:4:4 and 4:2:0 destinations (4:2:2 has a routine
// that writes nothing; others none). The converted palette is the call's
// own, so stripes with different palettes can run at once.
//
// 4:2:0 takes the lines in pairs; an odd last column or an odd last line is
// converted too, its chroma the mean of the samples it has. Nothing is
// written outside the picture.
//
// Thread rules: immutable after construction; Convert may run on disjoint
// stripes from several threads at once.
#include <cstdint>

#include "imagery/convert/color_converters.h"

namespace qel {

class TPaletteToYUVConverter : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TPaletteToYUVConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                         float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  int32_t NColors() const { return FNColors; }
  bool FullScale() const { return FFullScale; }

 private:
  // The source palette as entries Y, U, V, A.
  void ConvertPalette(const TQelPictureBase& src, uint8_t (*pal)[4]) const;

  bool FFullScale = false;
  int32_t FNColors = 0;
  float FTable[9] = {};
};

}  // namespace qel
