#include "imagery/scaler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "common/debug_output.h"
#include "imagery/convert/color_converters.h"
#include "imagery/resample/resampler_context.h"
#include "imagery/resample/resamplers.h"
#include "imagery/row/bit_rows.h"
#include "imagery/scaler_libraries.h"

namespace qel {

namespace {

// Whether a picture given to scale holds the scaler's picture of `as`: its
// size and format over the given planes (hardware surfaces have none the
// paths could read or write).
bool Holds(const TQelPictureBase& pic, const TQelPictureBase& as) {
  return as.infos().pixel_type != PT_HW && as.pixel_format != PFMT_NONE &&
         pic.fits(as.width, as.height, as.pixel_format);
}

// libswscale reads up to a few dozen bytes past the last row it reads and
// writes a little past the last one it writes (it works in vector steps,
// assuming the padded lines and blocks FFmpeg's own frames have). It takes
// a picture's planes as they are only where that lands inside the
// picture's own block: a picture the library allocated, with lines of
// whole 16-byte steps and rows wider than a step; any other picture goes
// through a padded copy.
bool SwscaleTakes(const TQelPictureBase& pic, const TRect& rect) {
  if (!pic.own_buffer || rect.Width() < 16) return false;
  for (int p = 0; p < 4; ++p)
    if (pic.data[p] != nullptr && pic.linesize[p] != 0 && (pic.linesize[p] < 0 || pic.linesize[p] % 16 != 0))
      return false;
  return true;
}

bool Inside(const TRect& r, const TQelPictureBase& pic) {
  return !r.IsEmpty() && r.Left >= 0 && r.Top >= 0 && r.Right <= pic.width && r.Bottom <= pic.height;
}

// Whether column x of a picture of fi's format is the first pixel of a byte.
bool OnByte(const TPixelFormatInformation& fi, int32_t x) { return !fi.sub_byte || int64_t{x} * fi.bpp % 8 == 0; }

// A picture released when it goes out of scope.
struct TOwnedPicture {
  TQelPictureBase pic;
  TOwnedPicture() = default;
  ~TOwnedPicture() { pic.free(true); }
  TOwnedPicture(const TOwnedPicture&) = delete;
  TOwnedPicture& operator=(const TOwnedPicture&) = delete;
};

// The pixels of from's size into to (same format, at least that size):
// planes 0 to 2 and the palette. The alpha plane is not libswscale's.
void CopyPlanes(const TQelPictureBase& from, TQelPictureBase& to) {
  for (int p = 0; p < 3; ++p) {
    const TPlaneExtent e = PlaneExtent(from.pixel_format, p, from.width, from.height);
    if (e.rows == 0 || from.data[p] == nullptr || to.data[p] == nullptr) continue;
    for (int64_t y = 0; y < e.rows; ++y)
      std::memcpy(to.data[p] + y * to.linesize[p], from.data[p] + y * from.linesize[p], static_cast<size_t>(e.bytes));
  }
  const TPixelFormatInformation& fi = from.infos();
  if (fi.pixel_type == PT_PALETTE && from.data[1] != nullptr && to.data[1] != nullptr)
    std::memcpy(to.data[1], from.data[1], size_t{4} << fi.cbits);
}

// A destination rectangle of 1- or 4-bit pixels that starts or ends inside
// a byte shares that byte with pixels outside it, which a converter, writing
// a row's bytes from its first on, would overwrite or shift. Such a
// rectangle is converted into a picture of its own that starts on a byte,
// and each converted line's bits are then moved into place. Any other
// rectangle is converted where it lies.
class TBitDestination {
 public:
  // Prepares for the rectangle `area` of dst (clipped to it); false when
  // the picture of its own cannot be had.
  bool Prepare(const TQelPictureBase& dst, const TRect& area) {
    dst_ = dst;
    area_ = IntersectRect(area, dst.Rect());
    target_ = dst;
    target_.ShrinkToRect(area_);
    const TPixelFormatInformation& fi = dst.infos();
    // The bits past an owned picture's last pixel are padding; those of a
    // mapped one may be pixels of the wider picture it shows.
    const bool right_free = area_.Right == dst.width && dst.own_buffer;
    staged_ = !area_.IsEmpty() && (!OnByte(fi, area_.Left) || (!OnByte(fi, area_.Right) && !right_free));
    if (!staged_) return true;
    if (!own_.pic.alloc(area_.Width(), area_.Height(), dst.pixel_format, false)) return false;
    const TQelPictureBase shrunk = target_;
    target_ = own_.pic;
    target_.own_buffer = false;
    // Alpha has a byte per pixel: the converter writes it in place.
    target_.data[3] = shrunk.data[3];
    target_.linesize[3] = shrunk.linesize[3];
    return true;
  }
  TQelPictureBase& Target() { return target_; }
  // Moves lines [first, first + count) of the target into place; lines of
  // different calls may be placed at once.
  void Place(int32_t first, int32_t count) const {
    if (!staged_ || dst_.data[0] == nullptr) return;
    const int bpp = dst_.infos().bpp;
    const int64_t bit = int64_t{area_.Left} * bpp % 8, bits = int64_t{area_.Width()} * bpp;
    const int32_t end = std::min(first + count, area_.Height());
    for (int32_t y = std::max(first, 0); y < end; ++y)
      CopyBitRow(target_.data[0] + int64_t{y} * target_.linesize[0], 0, dst_.plane_ptr(0, area_.Left, area_.Top + y),
                 bit, bits, BitOrderOf(bpp));
  }

 private:
  TQelPictureBase dst_{}, target_{};
  TRect area_{};
  bool staged_ = false;
  TOwnedPicture own_;
};

}  // namespace

const TScalerInfo& ScalerInfo(EScaler s) { return ScalerTable[s < kScalerCount ? s : SCALER_QEL_BOX]; }

bool ScalerLibraryAvailable(EScaler s) {
  switch (ScalerInfo(s).Library) {
    case SCALER_LIB_QEL:
      return QelScalerLoaded();
    case SCALER_LIB_SWS:
      return SwscaleLoaded();
    case SCALER_LIB_BUILTIN:
      break;
  }
  return true;
}

// ---- construction ----------------------------------------------------------------------

TQelScaler::TQelScaler(int32_t src_width, int32_t src_height, EPixelFormat src_pix_fmt, int32_t dst_width,
                       int32_t dst_height, EPixelFormat dst_pix_fmt, EScaler Interpolation,
                       const TStringList* Params) {
  FSrc.width = src_width;
  FSrc.height = src_height;
  FSrc.pixel_format = src_pix_fmt;
  FDst.width = dst_width;
  FDst.height = dst_height;
  FDst.pixel_format = dst_pix_fmt;
  FSrcRect = {0, 0, src_width, src_height};
  FDstRect = {0, 0, dst_width, dst_height};
  Construct(Interpolation, Params);
}

TQelScaler::TQelScaler(const TQelPictureBase& Src, const TQelPictureBase& Dst, EScaler Interpolation,
                       const TStringList* Params)
    : FSrc(Src), FDst(Dst), FSrcRect(Src.Rect()), FDstRect(Dst.Rect()) {
  Construct(Interpolation, Params);
}

TQelScaler::TQelScaler(const TQelPictureBase& Src, const TRect& SrcRect, const TQelPictureBase& Dst,
                       const TRect& DstRect, EScaler Interpolation, const TStringList* Params)
    : FSrc(Src), FDst(Dst), FSrcRect(SrcRect), FDstRect(DstRect), FCheck_Clipping(true) {
  Construct(Interpolation, Params);
}

void TQelScaler::Construct(EScaler Interpolation, const TStringList* Params) {
  if (Params != nullptr) FParams = std::make_unique<TStringList>(*Params);
  // A stored setting may carry any number: an unknown one is the first row.
  FRequested = Interpolation;
  FScaler = Interpolation < kScalerCount ? Interpolation : SCALER_QEL_BOX;
  Init();
}

TQelScaler::~TQelScaler() { Release(); }

void TQelScaler::SetTaskPool(std::shared_ptr<ITaskPool> pool) {
  pool_ = std::move(pool);
  // The context takes its pool when its first Scale prepares it.
  if (FQelCtx) FQelCtx->SetTaskPool(pool_);
}

ITaskPool* TQelScaler::Pool() const { return pool_ ? pool_.get() : global_task_pool.get(); }

void TQelScaler::Release() {
  if (Fsws_context != nullptr && SwscaleLibrary().sws_freeContext != nullptr)
    SwscaleLibrary().sws_freeContext(Fsws_context);
  if (Fipp_context != nullptr && QelScalerEntries().qels_freeContext != nullptr)
    QelScalerEntries().qels_freeContext(Fipp_context);
  Fsws_context = Fipp_context = nullptr;
  FCSC.reset();
  converter_name_ = "";
  FTempScaled.free(true);
  // The context reads the kernel: it goes first.
  FQelCtx.reset();
  FKernel.reset();
  path_ = TPath::None;
  FInitialized = false;
}

// ---- Init ------------------------------------------------------------------------------

bool TQelScaler::Init() {
  Release();
  Fneed_pix_conversion = FSrc.pixel_format != FDst.pixel_format;
  Fneed_rescale = TResampler_Context::RectSizesDiffer(FDstRect, FSrcRect);
  Fsimple_move = !Fneed_pix_conversion && !Fneed_rescale;

  const TScalerInfo* row = &ScalerInfo(FScaler);
  if (row->Library != SCALER_LIB_BUILTIN && !ScalerLibraryAvailable(FScaler)) {
    FScaler = row->Fallback;
    row = &ScalerInfo(FScaler);
  }
  // The libraries take whole rectangles inside their pictures; only the
  // built-in path clips.
  if (row->Library != SCALER_LIB_BUILTIN && !RectsInsidePictures()) {
    DebugOutputFmt("Scaler: %s takes only rectangles inside their pictures; %s serves this one", row->Name,
                   ScalerInfo(row->Fallback).Name);
    FScaler = row->Fallback;
    row = &ScalerInfo(FScaler);
  }
  // The libraries move a picture's origin by whole bytes and write a row's
  // last byte whole.
  if (row->Library != SCALER_LIB_BUILTIN && !RectsOnBytes()) {
    DebugOutputFmt("Scaler: %s takes rectangles of pixels smaller than a byte only on whole bytes; %s serves this one",
                   row->Name, ScalerInfo(row->Fallback).Name);
    FScaler = row->Fallback;
    row = &ScalerInfo(FScaler);
  }
  FInitialized = row->Library == SCALER_LIB_BUILTIN ? InitBuiltIn(*row) : InitLibrary(*row);
  return FInitialized;
}

bool TQelScaler::RectsInsidePictures() const { return Inside(FSrcRect, FSrc) && Inside(FDstRect, FDst); }

bool TQelScaler::RectsOnBytes() const {
  // A destination's last byte may hold pixels after the rectangle; a
  // source's is only read.
  return OnByte(FSrc.infos(), FSrcRect.Left) && OnByte(FDst.infos(), FDstRect.Left) &&
         (FDstRect.Right >= FDst.width || OnByte(FDst.infos(), FDstRect.Right));
}

bool TQelScaler::InitLibrary(const TScalerInfo& row) {
  const bool sws = row.Library == SCALER_LIB_SWS;
  const int32_t src_fmt = sws ? SwscalePixelFormat(FSrc.pixel_format) : QelScalerPixelFormat(FSrc.pixel_format);
  const int32_t dst_fmt = sws ? SwscalePixelFormat(FDst.pixel_format) : QelScalerPixelFormat(FDst.pixel_format);
  if (src_fmt < 0 || dst_fmt < 0) {
    DebugOutputFmt("Scaler: %s takes no %s", row.Name,
                   PixelFormatName(src_fmt < 0 ? FSrc.pixel_format : FDst.pixel_format));
    return false;
  }
  const Tsws_getContext get_context = sws ? SwscaleLibrary().sws_getContext : QelScalerEntries().qels_getContext;
  void* ctx = get_context(FSrcRect.Width(), FSrcRect.Height(), src_fmt, FDstRect.Width(), FDstRect.Height(), dst_fmt,
                          row.Id, nullptr, nullptr, nullptr);
  (sws ? Fsws_context : Fipp_context) = ctx;
  path_ = TPath::Library;
  return ctx != nullptr;
}

bool TQelScaler::InitBuiltIn(const TScalerInfo& row) {
  bool result = true;
  if (Fneed_pix_conversion) {
    FCSC = TColorConverters::Converter(FSrc.pixel_format, FDst.pixel_format);
    if (FCSC && FCSC->Ready()) {
      const TColorConverterClass* cls = TColorConverters::ConverterClass(FSrc.pixel_format, FDst.pixel_format);
      converter_name_ = cls != nullptr ? cls->ClassName : "";
      // The rescaled picture, still in the source format, at the
      // destination's size so that the destination rectangle fits it.
      if (Fneed_rescale &&
          (!FTempScaled.alloc(FDst.width, FDst.height, FSrc.pixel_format, FSrc.has_alpha()) || FTempScaled.is_empty()))
        result = false;
    } else {
      FCSC.reset();
      result = false;
    }
  }
  if (!result) return false;

  const TRect src_clip = FSrc.Rect(), dst_clip = FDst.Rect();
  if (Fsimple_move) {
    FQelCtx = FCheck_Clipping ? std::make_unique<TResampler_Context>(FSrcRect, src_clip, FDstRect, dst_clip)
                              : std::make_unique<TResampler_Context>(FSrcRect, FDstRect);
    path_ = TPath::SimpleMove;
  } else if (Fneed_rescale) {
    FKernel = KernelClasses[row.Id].Create();
    FKernel->SetParameters(FParams.get());
    FQelCtx = FCheck_Clipping ? std::make_unique<TResampler_Context>(FSrcRect, src_clip, FDstRect, dst_clip, *FKernel)
                              : std::make_unique<TResampler_Context>(FSrcRect, FDstRect, *FKernel);
    path_ = Fneed_pix_conversion ? TPath::RescaleConvert : TPath::Rescale;
  } else {
    path_ = TPath::Convert;
  }
  if (FQelCtx && pool_) FQelCtx->SetTaskPool(pool_);
  return true;
}

// ---- scaling ---------------------------------------------------------------------------

void TQelScaler::scale(const TQelPictureBase* Src, TQelPictureBase* Dst) {
  if (!FInitialized) return;
  // Every path reads and writes the scaler's sizes: a picture whose planes
  // do not hold them is refused before anything is written, its size too.
  const bool src_holds = Holds(Src != nullptr ? *Src : FSrc, FSrc);
  if (!src_holds || !Holds(Dst != nullptr ? *Dst : FDst, FDst)) {
    const TQelPictureBase& as = src_holds ? FDst : FSrc;
    DebugOutputFmt("Scaler: nothing scaled, the %s picture does not hold %dx%d %s",
                   src_holds ? "destination" : "source", as.width, as.height, PixelFormatName(as.pixel_format));
    return;
  }
  if (Dst != nullptr) {
    Dst->width = FDst.width;
    Dst->height = FDst.height;
  }
  if (path_ == TPath::Library)
    scale_with_library(Src, Dst);
  else
    scale_with_qel(Src, Dst);
}

void TQelScaler::scale_with_library(const TQelPictureBase* Src, TQelPictureBase* Dst) {
  // The given planes with the scaler's size and format (scale checked that
  // they hold them), each moved to its rectangle's corner.
  const auto rect_of = [](const TQelPictureBase* given, const TQelPictureBase& own, const TRect& r) {
    TQelPictureBase pic = given != nullptr ? *given : own;
    pic.width = own.width;
    pic.height = own.height;
    pic.pixel_format = own.pixel_format;
    TQelPictureBase moved = pic;
    moved.PixelOffset(r.Left, r.Top);
    moved.width = r.Width();
    moved.height = r.Height();
    return std::pair{pic, moved};
  };
  const auto [src_pic, src_rect] = rect_of(Src, FSrc, FSrcRect);
  const auto [dst_pic, dst_rect] = rect_of(Dst, FDst, FDstRect);
  // Pictures the library cannot take as they are go through copies of its
  // rectangle with lines of whole steps, a step wider than the rectangle.
  TOwnedPicture src_copy, dst_copy;
  const auto padded = [](TOwnedPicture& copy, const TQelPictureBase& rect) {
    if (!copy.pic.alloc((rect.width + 31) / 16 * 16, rect.height, rect.pixel_format)) return false;
    std::memset(copy.pic.data[0], 0, static_cast<size_t>(copy.pic.buffer_size));
    return true;
  };
  const bool src_as_is = SwscaleTakes(src_pic, FSrcRect), dst_as_is = SwscaleTakes(dst_pic, FDstRect);
  TQelPictureBase from = src_rect, to = dst_rect;
  if (!src_as_is) {
    if (!padded(src_copy, src_rect)) return;
    CopyPlanes(src_rect, src_copy.pic);
    from = src_copy.pic;
  }
  if (!dst_as_is) {
    if (!padded(dst_copy, dst_rect)) return;
    to = dst_copy.pic;
  }
  const uint8_t* const src_planes[4] = {from.data[0], from.data[1], from.data[2], from.data[3]};
  if (Fsws_context != nullptr)
    SwscaleLibrary().sws_scale(Fsws_context, src_planes, from.linesize, 0, FSrcRect.Height(), to.data, to.linesize);
  else if (Fipp_context != nullptr)
    QelScalerEntries().qels_scale(Fipp_context, src_planes, from.linesize, 0, FSrcRect.Height(), to.data, to.linesize);
  if (!dst_as_is) {
    // Only the rectangle's pixels go back.
    TQelPictureBase made = to, into = dst_rect;
    made.width = dst_rect.width;
    made.height = dst_rect.height;
    CopyPlanes(made, into);
  }
}

void TQelScaler::scale_with_qel(const TQelPictureBase* Src, TQelPictureBase* Dst) {
  // A given picture brings its planes; its size is the scaler's (scale
  // wrote it into a given destination). The format is the one the objects
  // were built for.
  TQelPictureBase src = Src != nullptr ? *Src : FSrc;
  src.width = FSrc.width;
  src.height = FSrc.height;
  src.pixel_format = FSrc.pixel_format;
  TQelPictureBase dst = Dst != nullptr ? *Dst : FDst;
  dst.pixel_format = FDst.pixel_format;
  try {
    switch (path_) {
      case TPath::SimpleMove:
      case TPath::Rescale:
        FQelCtx->Scale(src, dst);
        break;
      case TPath::RescaleConvert:
        RescaleAndConvert(src, dst);
        break;
      case TPath::Convert:
        ConvertOnly(src, dst);
        break;
      case TPath::None:
      case TPath::Library:
        break;
    }
  } catch (const std::exception&) {
    DebugOutputFmt(
        "SCALER CRASH: Scale (left:%d, top:%d, right:%d, bottom:%d, width:%d, height:%d) -> (left:%d, top:%d, "
        "right:%d, bottom:%d, width:%d, height:%d) ",
        FSrcRect.Left, FSrcRect.Top, FSrcRect.Right, FSrcRect.Bottom, FSrcRect.Width(), FSrcRect.Height(),
        FDstRect.Left, FDstRect.Top, FDstRect.Right, FDstRect.Bottom, FDstRect.Width(), FDstRect.Height());
  }
}

void TQelScaler::ConvertStripe(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                               int32_t StripeSize) const {
  try {
    FCSC->Convert(src, dst, StartLine, StripeSize);
  } catch (const std::exception&) {
    DebugOutputFmt("crash on color space conversion %s, ready:%d", converter_name_, FCSC->Ready() ? 1 : 0);
  }
}

void TQelScaler::RescaleAndConvert(const TQelPictureBase& src, TQelPictureBase& dst) {
  if (FQelCtx->Empty()) return;
  // The part of the destination rectangle inside the picture, as the
  // context clipped it: the temporary picture holds the rescaled pixels
  // there, and the converter takes them from the same place.
  const TRect area = FQelCtx->DestRect();
  TQelPictureBase cc_source = FTempScaled;
  cc_source.ShrinkToRect(area);
  TBitDestination placed;
  if (!placed.Prepare(dst, area)) return;
  TQelPictureBase& cc_dest = placed.Target();
  const int32_t height = cc_dest.height;
  const auto convert = [&](int32_t start, int32_t count) {
    ConvertStripe(cc_source, cc_dest, start, count);
    placed.Place(start, count);
  };
  if (!FCSC->Sliceable()) {
    // A converter that needs the whole picture per call gets it once all
    // slices are rescaled.
    if (FQelCtx->Scale(src, FTempScaled)) convert(0, height);
    return;
  }
  // The context cuts its slices for the source format, so a slice may end
  // inside a group of lines that share chroma rows in the destination. A
  // slice converts its whole groups; a group split between two slices is
  // converted once both are done.
  const TPixelFormatInformation& di = FDst.infos();
  const int32_t group = di.pixel_type == PT_PLANAR ? 1 << di.y_chroma_shift : 1;
  const auto whole_groups = [group, height](int32_t start, int32_t count) {
    const int32_t end = start + count;
    return std::pair<int32_t, int32_t>{(start + group - 1) / group * group, end >= height ? end : end / group * group};
  };
  // Each slice is converted on its executor right after it was resampled,
  // while its lines are still in that processor's cache.
  const bool done = FQelCtx->Scale(src, FTempScaled, [&](int32_t, int32_t, int32_t start_line, int32_t line_count) {
    const auto [lo, hi] = whole_groups(start_line, line_count);
    if (lo < hi) convert(lo, hi - lo);
  });
  if (!done) return;
  int32_t converted = 0;
  for (const TBufferContext& slice : FQelCtx->Buffers()) {
    const auto [lo, hi] = whole_groups(slice.start_line, slice.line_count);
    if (lo >= hi) continue;
    if (converted < lo) convert(converted, lo - converted);
    converted = hi;
  }
  if (converted < height) convert(converted, height - converted);
}

TQelScaler::TConversionSlices TQelScaler::ConversionSlices(int32_t dst_height, int32_t pool_threads) {
  const int32_t n = std::min(dst_height / 128, pool_threads);
  if (n < 2) return {1, std::max(dst_height, 0)};
  // Rounded up before the alignment, so that the slices cover every line
  // (1030 lines on 8 slices: 132 each, the last 106).
  const int32_t rows = ((dst_height + n - 1) / n + 3) / 4 * 4;
  return {n, rows};
}

void TQelScaler::ConvertOnly(TQelPictureBase src, TQelPictureBase dst) {
  TRect sr = FSrcRect, dr = FDstRect;
  if (FCheck_Clipping) {
    // Same-size rectangles: cut both by what either picture lacks, so that
    // source and destination lines stay paired.
    const int64_t dx = int64_t{dr.Left} - sr.Left, dy = int64_t{dr.Top} - sr.Top;
    const auto shift = [](const TRect& r, int64_t x, int64_t y) {
      const auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
      return TRect{c(r.Left + x), c(r.Top + y), c(r.Right + x), c(r.Bottom + y)};
    };
    sr = IntersectRect(IntersectRect(sr, src.Rect()), shift(dst.Rect(), -dx, -dy));
    if (sr.IsEmpty()) return;
    dr = shift(sr, dx, dy);
  }
  // The converters read a row from its first byte on: a rectangle of 1- or
  // 4-bit pixels that starts inside a byte is first moved into a picture of
  // its own that starts on one.
  TOwnedPicture aligned;
  const TPixelFormatInformation& si = src.infos();
  const TRect inside = IntersectRect(sr, src.Rect());
  const int64_t phase = int64_t{inside.Left} * si.bpp % 8;
  if (si.sub_byte && phase != 0 && !inside.IsEmpty() && src.data[0] != nullptr) {
    if (!aligned.pic.alloc(inside.Width(), inside.Height(), src.pixel_format, false)) return;
    for (int32_t y = 0; y < inside.Height(); ++y)
      CopyBitRow(src.plane_ptr(0, inside.Left, inside.Top + y), phase,
                 aligned.pic.data[0] + int64_t{y} * aligned.pic.linesize[0], 0, int64_t{inside.Width()} * si.bpp,
                 BitOrderOf(si.bpp));
    aligned.pic.copy_extras(src);
    src = aligned.pic;
    src.own_buffer = false;
    sr = src.Rect();
  }
  src.ShrinkToRect(sr);
  TBitDestination placed;
  if (!placed.Prepare(dst, dr)) return;
  dst = placed.Target();
  if (src.is_empty() || dst.is_empty()) return;
  ITaskPool* pool = Pool();
  const TConversionSlices slices = ConversionSlices(dst.height, pool != nullptr ? pool->nb_thread() : 1);
  if (slices.Count < 2 || !FCSC->Sliceable()) {
    ConvertStripe(src, dst, 0, src.height);
    placed.Place(0, src.height);
    return;
  }
  const int32_t height = dst.height;
  const TTaskProcRec proc = [this, &src, &dst, &placed, slices, height](ITask&, int32_t id, int32_t) {
    const int32_t start = id * slices.Rows;
    const int32_t lines = std::min(slices.Rows, height - start);
    if (lines <= 0) return;
    ConvertStripe(src, dst, start, lines);
    placed.Place(start, lines);
  };
  pool->exec_sliced(Ftask_group, proc, slices.Count, false);
}

// ---- comparisons and the cache ---------------------------------------------------------

bool TQelScaler::Equal(TQelScaler& A) {
  const bool equal = FSrc.pixel_format == A.FSrc.pixel_format && FDst.pixel_format == A.FDst.pixel_format &&
                     std::memcmp(&FSrcRect, &A.FSrcRect, sizeof FSrcRect) == 0 &&
                     std::memcmp(&FDstRect, &A.FDstRect, sizeof FDstRect) == 0 && FScaler == A.FScaler &&
                     (!FParams || !A.FParams || FParams->Text() == A.FParams->Text());
  Init();
  return equal;
}

bool TQelScaler::SrcOrDstChanged(const TQelPictureBase& aSrc, const TQelPictureBase& aDst) const {
  const bool same = !aSrc.is_empty() && !FSrc.is_empty() && !aDst.is_empty() && !FDst.is_empty() &&
                    aSrc.same_linesize(FSrc) && aDst.same_linesize(FDst);
  return !same;
}

namespace {

// Width, height, format and the line sizes of planes 0 to 2.
bool SameGeometry(const TQelPictureBase& a, const TQelPictureBase& b) {
  return a.width == b.width && a.height == b.height && a.pixel_format == b.pixel_format &&
         a.linesize[0] == b.linesize[0] && a.linesize[1] == b.linesize[1] && a.linesize[2] == b.linesize[2];
}

}  // namespace

bool UpdateCachedScaler(std::unique_ptr<TQelScaler>& Scaler, const TQelPictureBase& Src, const TRect& SrcRect,
                        const TQelPictureBase& Dst, const TRect& DstRect, EScaler Interpolation,
                        const TStringList* Params) {
  // The kind is compared with the one asked for: a scaler serving a
  // fallback would otherwise be rebuilt on every call.
  if (Scaler && (Scaler->SrcRect() != SrcRect || Scaler->DstRect() != DstRect || Scaler->Requested() != Interpolation ||
                 !SameGeometry(Scaler->Src(), Src) || !SameGeometry(Scaler->Dst(), Dst)))
    Scaler.reset();
  if (!Scaler) {
    Scaler = std::make_unique<TQelScaler>(Src, SrcRect, Dst, DstRect, Interpolation, Params);
  } else {
    Scaler->Src() = Src;
    Scaler->Dst() = Dst;
  }
  return Scaler != nullptr;
}

}  // namespace qel
