#pragma once
// Colour converters and their process-wide registry.
//
// A converter turns line stripes of a picture in one pixel format into the
// same lines of a picture in another. Converter classes are registered with
// TColorConverters in a fixed order at start-up (the conversion unit); for a
// pair of formats the first class whose CanConvert holds is the one made.
// The registry knows formats and classes only, never a converter's insides,
// so the picture record can ask it for a converter without depending on the
// converters.
//
// A class may accept a pair for which its constructor then finds no routine:
// such a converter is not Ready, and Convert does nothing. Converters never
// raise for an unsupported pair.
//
// Thread rules: classes are registered during start-up on one thread. After
// that CanConvert and Converter may run on any thread. A Ready converter is
// not changed by Convert, so several threads may convert disjoint stripes of
// one destination through the same converter at once. get_cached serialises
// on the registry's run list.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "imagery/pixel_format.h"

namespace qel {

struct TQelPictureBase;

// The RGB/YUV matrix a converter uses.
enum TYUVStandard : uint8_t {
  BT601_7_2011 = 0,
  BT709_5_2002 = 1,
  YUVSTD_FCC = 2,
  YUVSTD_ITU_624_4 = 3,
  YUVSTD_SMPTE_240M = 4,
  YUVSTD_BT709_BT601 = 5,  // the analogue YUV coefficients
};
inline constexpr int kYUVStandardCount = 6;

// Converts the destination lines StartLine .. StartLine + StripeSize - 1 from
// the same lines of the source.
using TColorSpaceConversionProc =
    std::function<void(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize)>;

class TColorConverterBase {
 public:
  TColorConverterBase(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt);
  virtual ~TColorConverterBase() = default;
  TColorConverterBase(const TColorConverterBase&) = delete;
  TColorConverterBase& operator=(const TColorConverterBase&) = delete;

  EPixelFormat source_pix() const { return src_pix; }
  EPixelFormat destination_pix() const { return dst_pix; }
  bool Ready() const { return static_cast<bool>(convert_); }
  // Whether stripes of one picture may run through this converter on several
  // threads at once. False for converters that need the whole picture per
  // call (quantizing to a palette): give them the whole picture.
  virtual bool Sliceable() const { return true; }
  // Runs the chosen routine; nothing when the converter is not Ready, or
  // when src or dst does not hold its own size in the converter's formats
  // (TQelPictureBase::fits: planes, line sizes, the block it owns). The
  // routines convert whole groups of pixels that share a chroma sample; the
  // last, partly covered group of an odd width, and of an odd height in the
  // stripe that ends at the bottom of the pictures, is converted here
  // through a copy of that group with its last pixels repeated, and only the
  // pixels the pictures have are written back.
  void Convert(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;

 protected:
  // A concrete converter's constructor sets its routine when it has one.
  void SetConvert(TColorSpaceConversionProc proc) { convert_ = std::move(proc); }
  // The same with one of the concrete converter's own routines, bound to it,
  // so that profiles and backtraces name the routine.
  template <typename TConverter>
  void SetConvert(void (TConverter::*routine)(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                              int32_t StripeSize) const) {
    const TConverter* self = static_cast<const TConverter*>(this);
    convert_ = [self, routine](const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                               int32_t StripeSize) { (self->*routine)(src, dst, StartLine, StripeSize); };
  }
  // The groups of pixels that share a chroma sample in either format, which
  // the routines convert whole.
  int32_t GroupWidth() const { return 1 << std::max(SrcXShift, DstXShift); }
  int32_t GroupHeight() const { return 1 << std::max(SrcYShift, DstYShift); }

  EPixelFormat src_pix, dst_pix;
  int32_t SrcXShift, SrcYShift, DstXShift, DstYShift;  // the formats' chroma shifts

 private:
  // The partly covered groups of a stripe (partial_groups.cpp).
  void ConvertPartialGroups(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                            int32_t StripeSize) const;

  TColorSpaceConversionProc convert_;
};

// A converter class: its name, the pairs it accepts and its constructor.
struct TColorConverterClass {
  const char* ClassName;
  bool (*CanConvert)(EPixelFormat src, EPixelFormat dst);
  std::unique_ptr<TColorConverterBase> (*Create)(EPixelFormat src, EPixelFormat dst, float brightness, float contrast,
                                                 float saturation, TYUVStandard Standard);
};

// A converter class's Create: T's constructor.
template <typename T>
std::unique_ptr<TColorConverterBase> CreateConverter(EPixelFormat src, EPixelFormat dst, float brightness,
                                                     float contrast, float saturation, TYUVStandard Standard) {
  return std::make_unique<T>(src, dst, brightness, contrast, saturation, Standard);
}

class TColorConverters {
 public:
  // Appends a class; false when it is registered already.
  static bool RegisterConverter(const TColorConverterClass* AConverter);
  // Removes a class; false when it is not registered.
  static bool UnRegisterConverter(const TColorConverterClass* AConverter);
  // Whether some registered class accepts the pair.
  static bool CanConvert(EPixelFormat Src, EPixelFormat Dst);
  // The class that Converter would make for the pair; null when none.
  static const TColorConverterClass* ConverterClass(EPixelFormat Src, EPixelFormat Dst);
  // A new converter of the first class that accepts the pair, with
  // brightness 0, contrast 1, saturation 1 and BT601_7_2011; null when no
  // class accepts it. The caller checks Ready.
  static std::unique_ptr<TColorConverterBase> Converter(EPixelFormat Src, EPixelFormat Dst);
  // The registered classes in order.
  static std::vector<const TColorConverterClass*> Classes();

  // A Ready converter for the pair that the registry keeps and owns: the
  // first live one for it, or a new one. False (and CC null) when there is
  // none or it is not Ready.
  static bool get_cached(EPixelFormat src, EPixelFormat dst, TColorConverterBase*& CC);

  // Frees the registry: every cached converter and the class list (the
  // conversion unit's shutdown). The next use starts an empty one.
  static void Free();
};

}  // namespace qel
