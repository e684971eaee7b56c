#pragma once
// TQelScaler takes a rectangle of a source picture in one pixel format to a
// rectangle of a destination picture of another size and/or format.
//
// It chooses among 34 scalers (EScaler, one ScalerTable row each): 15 on the
// library's own resampling kernels combined with the converter registry, 8
// served by the maker's optional scaling library (libqelscaler.so) and 11 by
// libswscale, both loaded at start-up when present (scaler_libraries.h). A
// scaler whose library is not loaded uses its row's built-in fallback.
//
// The built-in path, chosen by Init:
//   same size, same format   a plain copy through a resampling context
//   rescale only             the resampling context
//   convert only             the registry's converter, in stripes on the
//                            task pool when the destination is tall enough
//   rescale and convert      the context resamples into a temporary picture
//                            in the source format, and each finished slice
//                            is converted into the destination on the same
//                            pool thread right after it was resampled (lines
//                            sharing destination chroma rows that two slices
//                            split are converted once both are done)
//
// A scaler is made once per geometry and used for any number of frames;
// UpdateCachedScaler keeps one alive for a caller while nothing relevant
// changes and refreshes the pixel addresses on every call.
//
// Failures never raise: a refused library context or a pair of formats no
// converter serves leaves Initialized false, and scale then does nothing.
// Faults inside a scale are reported to the debugger output; the destination
// is left as far as it got. Rectangles reaching outside their pictures are
// clipped (built-in path) or handed to the built-in fallback (libraries), so
// nothing is written outside the destination picture.
//
// Thread rules: one thread calls scale (and Init, Equal) on a scaler at a
// time: its temporary picture and task are shared by its slices. The slices
// run on the task pool's executors, each writing only its own destination
// lines. Different scalers may run at once on different threads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/task_pool.h"
#include "imagery/picture_base.h"
#include "imagery/rect.h"
#include "imagery/scaler_table.h"
#include "rtl/string_list.h"

namespace qel {

class TColorConverterBase;
class TQelKernelBase;
class TResampler_Context;

// The scalers, in ScalerTable's order (scaler_table.h): SCALER_QEL_BOX ...
// SCALER_QEL_SINSH built in, SCALER_IPP_NN ... SCALER_IPP_LANCZOS of the
// maker's library, SCALER_SWS_FAST_BILINEAR ... SCALER_SWS_SPLINE of
// libswscale.
enum EScaler : uint8_t {
#define QEL_SCALER_ENUM(e, ...) e,
  QEL_SCALERS(QEL_SCALER_ENUM)
#undef QEL_SCALER_ENUM
};
inline constexpr int kScalerCount = 0
#define QEL_SCALER_COUNT(...) +1
    QEL_SCALERS(QEL_SCALER_COUNT)
#undef QEL_SCALER_COUNT
    ;

// Which code serves a scaler.
enum TScalerLibrary : uint8_t {
  SCALER_LIB_BUILTIN = 0,  // the library's own kernels
  SCALER_LIB_QEL = 1,      // libqelscaler.so
  SCALER_LIB_SWS = 2,      // libswscale
};

// One scaler: its texts, Id (the kernel index for built-in rows, the
// library's interpolation code otherwise), its library and the built-in
// scaler used when that library is not loaded (itself for built-in rows).
struct TScalerInfo {
  const char* Name;
  const char* Description;
  int32_t Id;
  TScalerLibrary Library;
  EScaler Fallback;
};

inline constexpr std::array<TScalerInfo, kScalerCount> ScalerTable = {{
#define QEL_SCALER_ROW(e, name, desc, id, lib, fallback) {name, desc, id, lib, fallback},
    QEL_SCALERS(QEL_SCALER_ROW)
#undef QEL_SCALER_ROW
}};

// The row of a scaler; the SCALER_QEL_BOX row for a value outside the table
// (a stored setting may carry any number).
const TScalerInfo& ScalerInfo(EScaler s);

// Whether the scaler's code is there: always for built-in rows, for the
// others whether their library is loaded.
bool ScalerLibraryAvailable(EScaler s);

class TQelScaler {
 public:
  // Sizes and formats only, no pixel data; both rectangles cover their
  // pictures. Clipping off.
  TQelScaler(int32_t src_width, int32_t src_height, EPixelFormat src_pix_fmt, int32_t dst_width, int32_t dst_height,
             EPixelFormat dst_pix_fmt, EScaler Interpolation, const TStringList* Params = nullptr);
  // Copies of both records; each rectangle covers its picture. Clipping off.
  TQelScaler(const TQelPictureBase& Src, const TQelPictureBase& Dst, EScaler Interpolation,
             const TStringList* Params = nullptr);
  // Copies of both records and the rectangles: SrcRect of Src maps onto
  // DstRect of Dst, and only what lies inside both pictures is made.
  TQelScaler(const TQelPictureBase& Src, const TRect& SrcRect, const TQelPictureBase& Dst, const TRect& DstRect,
             EScaler Interpolation, const TStringList* Params = nullptr);
  ~TQelScaler();
  TQelScaler(const TQelScaler&) = delete;
  TQelScaler& operator=(const TQelScaler&) = delete;

  // Chooses the path and builds its objects, releasing those of an earlier
  // Init first. Returns and sets Initialized.
  bool Init();

  // One scaling. A null argument stands for the scaler's own record (FSrc,
  // FDst); a given one brings its plane addresses and line sizes, while size
  // and format are the scaler's: the scaler's destination width and height
  // are written into a given destination. The source is only read. Does
  // nothing, the destination's size not written either, unless Initialized
  // and both pictures hold the scaler's sizes and formats
  // (TQelPictureBase::fits). libswscale reads and writes a little past
  // rows: it takes the planes as they are only from pictures the library
  // allocated with lines of whole 16-byte steps, and a padded copy of any
  // other.
  void scale(const TQelPictureBase* Src = nullptr, TQelPictureBase* Dst = nullptr);

  // True when both source formats, both destination formats, both
  // rectangles and the scalers are equal and, when both have parameter
  // lists, their texts are too. Runs Init on this scaler again.
  bool Equal(TQelScaler& A);
  // False only when none of aSrc, FSrc, aDst, FDst is empty and aSrc has
  // FSrc's line sizes and aDst FDst's.
  bool SrcOrDstChanged(const TQelPictureBase& aSrc, const TQelPictureBase& aDst) const;

  bool Initialized() const { return FInitialized; }
  const TRect& SrcRect() const { return FSrcRect; }
  const TRect& DstRect() const { return FDstRect; }
  // The scaler in use, after any fallback, and the one asked for.
  EScaler Scaler() const { return FScaler; }
  EScaler Requested() const { return FRequested; }
  const TQelPictureBase& Src() const { return FSrc; }
  const TQelPictureBase& Dst() const { return FDst; }
  TQelPictureBase& Src() { return FSrc; }
  TQelPictureBase& Dst() { return FDst; }
  // The parameter list handed to the kernel; null when none was given.
  const TStringList* Params() const { return FParams.get(); }

  // What Init chose (for tests and diagnostics).
  enum class TPath { None, Library, SimpleMove, Rescale, Convert, RescaleConvert };
  TPath Path() const { return path_; }
  bool NeedPixConversion() const { return Fneed_pix_conversion; }
  bool NeedRescale() const { return Fneed_rescale; }
  bool SimpleMove() const { return Fsimple_move; }
  bool CheckClipping() const { return FCheck_Clipping; }
  const TColorConverterBase* Converter() const { return FCSC.get(); }
  const TQelKernelBase* Kernel() const { return FKernel.get(); }
  const TResampler_Context* Context() const { return FQelCtx.get(); }
  const TQelPictureBase& TempScaled() const { return FTempScaled; }
  // The library context in use; null when none.
  void* LibraryContext() const { return Fipp_context ? Fipp_context : Fsws_context; }

  // The stripes a conversion alone is cut into for a destination of
  // dst_height lines on a pool of pool_threads executors: the slice count
  // (1: one call over the whole picture) and the lines per slice, a
  // multiple of 4 so that subsampled formats convert whole line pairs.
  struct TConversionSlices {
    int32_t Count;
    int32_t Rows;
  };
  static TConversionSlices ConversionSlices(int32_t dst_height, int32_t pool_threads);

  // The pool the slices run on: global_task_pool unless set (tests give a
  // pool of a known size). Set it before the first scale.
  void SetTaskPool(std::shared_ptr<ITaskPool> pool);

 private:
  void Construct(EScaler Interpolation, const TStringList* Params);
  void Release();
  bool InitLibrary(const TScalerInfo& row);
  bool InitBuiltIn(const TScalerInfo& row);
  bool RectsInsidePictures() const;
  bool RectsOnBytes() const;
  void scale_with_library(const TQelPictureBase* Src, TQelPictureBase* Dst);
  void scale_with_qel(const TQelPictureBase* Src, TQelPictureBase* Dst);
  void RescaleAndConvert(const TQelPictureBase& src, TQelPictureBase& dst);
  void ConvertOnly(TQelPictureBase src, TQelPictureBase dst);
  void ConvertStripe(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
  ITaskPool* Pool() const;

  TQelPictureBase FSrc{}, FDst{};
  TRect FSrcRect{}, FDstRect{};
  EScaler FScaler = SCALER_QEL_BOX;
  EScaler FRequested = SCALER_QEL_BOX;  // as asked, before any fallback
  std::unique_ptr<TStringList> FParams;
  bool FCheck_Clipping = false;
  bool Fneed_pix_conversion = false;
  bool Fneed_rescale = false;
  bool Fsimple_move = false;
  bool FInitialized = false;
  std::unique_ptr<TColorConverterBase> FCSC;
  TQelPictureBase FTempScaled{};
  std::unique_ptr<TQelKernelBase> FKernel;
  std::unique_ptr<TResampler_Context> FQelCtx;
  void* Fipp_context = nullptr;
  void* Fsws_context = nullptr;
  ITaskPtr Ftask_group;
  const char* converter_name_ = "";
  TPath path_ = TPath::None;
  std::shared_ptr<ITaskPool> pool_;
};

// Keeps a cached scaler for a caller. The scaler is dropped when a
// rectangle, the scaler kind, or the width, height, format or line sizes of
// planes 0 to 2 of either picture changed; when none is left, a new one is
// made from the records and rectangles (clipping on). A kept scaler gets
// the whole Src and Dst records, so the current pixel addresses are used.
// Returns whether a scaler exists (it may still not be Initialized).
bool UpdateCachedScaler(std::unique_ptr<TQelScaler>& Scaler, const TQelPictureBase& Src, const TRect& SrcRect,
                        const TQelPictureBase& Dst, const TRect& DstRect, EScaler Interpolation,
                        const TStringList* Params = nullptr);

}  // namespace qel
