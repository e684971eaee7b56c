#pragma once
// TYUVtoYUVConverter: the supported YUV layouts to studio-range YUV420P, the
// working format of the video paths.
//
// Chroma is brought to 4:2:0 by averaging (truncated means) or repeating
// samples; full-range sources (CS_YUVJ, which includes the 9-, 10- and
// 16-bit planar formats) go through the full-to-studio tables; YUV422P10LE
// is also turned from BT.709 to BT.601 coefficients in 20-bit fixed point.
// NV21, UYYVYY411, AYUV, the deep 4:2:2 and 4:4:4 formats other than
// YUV422P10LE, YUVJ411P, YUVJ440P, the 16-bit full-range 4:2:2 and 4:1:1
// formats and the YUV palettes have no routine (not Ready).
//
// A destination alpha plane receives the source's alpha lines, or 255 when
// the source has none, for the stripe's lines. A stripe should start on an
// even line.
//
// Thread rules: immutable after construction; Convert may run on disjoint
// stripes from several threads at once.
#include <cstdint>

#include "imagery/convert/color_converters.h"

namespace qel {

class TYUVtoYUVConverter : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TYUVtoYUVConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                     float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  // The line routines: S source line, D destination line, Count output
  // samples, the strides for routines that read or write a second line.
  using TYUVLineMergeProc = void (*)(const uint8_t* S, uint8_t* D, int32_t Count, int32_t SrcStride, int32_t DstStride,
                                     const TYUVtoYUVConverter& self);

  // How the line merges read deep samples: masked, shifted down to 8 bits,
  // in the source's byte order.
  uint8_t RShift() const { return rshift_; }
  uint16_t Mask() const { return mask_; }
  bool BigEndian() const { return big_endian_; }

 private:
  // The line merges of a source that the generic planar loop serves; both
  // null for the others (a routine of their own, or none).
  struct TMerges {
    TYUVLineMergeProc Y = nullptr;
    TYUVLineMergeProc UV = nullptr;
  };
  static TMerges PlanarMergesOf(EPixelFormat src);
  // The sources with routines of their own.
  void ChooseOwnRoutine();

  // The routines.
  void Planar(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Nv12ToYuv420(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Packed422ToYuv420(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  void Bt709P10ToYuv420(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

  TYUVLineMergeProc YMerge = nullptr;
  TYUVLineMergeProc UVMerge = nullptr;
  uint8_t rshift_ = 0;
  uint16_t mask_ = 0xFFFF;
  bool big_endian_ = false;
};

}  // namespace qel
