/*
 * Rescales a rectangle of one picture into a rectangle of another, using one kernel for luma and
 * alpha and one for chroma. The constructors only settle rectangles, scales and kernels; the first
 * Scale call prepares filter banks, line loops, clip limits and work buffers, and later calls
 * reuse them while the source keeps its format, alpha and line sizes. The destination is cut into
 * slices of rows, and for a task pool each slice into bands, each with its own share of one buffer
 * block. Equal sizes skip the filters and copy. Release drops all that was prepared, so the next
 * Scale prepares afresh.
 */
#include "imagery/resample/resampler_context.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/debug_output.h"
#include "imagery/resample/resamplers.h"
#include "imagery/row/line_loops_tiers.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace qel {

namespace {

constexpr const char* kUnit = "U_QelResamplers";

// Bands per slice, and the fewest rows a band has (a band of a few rows
// would spend more on being handed out than on its rows).
constexpr int32_t kBandsPerSlice = 4;
constexpr int32_t kMinBandRows = 16;

// Integer division does the rounding, so v must not be negative: AlignUp(100, 16) is 115 / 16 * 16
// = 112, and a multiple of 16 stays as it is.
constexpr int64_t AlignUp(int64_t v, int64_t to) { return (v + to - 1) / to * to; }

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// base + Trunc(delta), in 64 bits and clamped into the 32-bit range.
int32_t MoveEdge(int32_t base, double delta) {
  // An infinite or NaN move leaves the edge where it was, as casting such a value to an integer is
  // undefined.
  if (!std::isfinite(delta)) return base;
  const double t = std::trunc(delta);
  // 4e18 lies below 2^63 (about 9.2e18), so the cast is defined and adding a 32-bit base cannot
  // overflow; ClampToInt32 then brings the sum into range.
  const double limit = 4e18;
  return ClampToInt32(int64_t{base} + static_cast<int64_t>(std::clamp(t, -limit, limit)));
}

float Ratio(int32_t num, int32_t den) { return static_cast<float>(num) / static_cast<float>(den); }

// The chroma samples a luma rectangle touches: its edges divided by the
// subsampling, the right and bottom ones rounded up, so that the last chroma
// column and row of an odd size are made too (the picture holds them).
TRect ChromaRect(const TRect& r, const TPixelFormatInformation& fi) {
  // With a shift of 1, columns 3 to 7 (right edge exclusive) become 1 to (7 + 1) >> 1 = 4: three
  // chroma columns for four luma ones, since columns 3 and 6 each touch a pair they only half
  // cover. The rounding runs in 64 bits so that an edge near the 32-bit limit does not wrap.
  const int xs = fi.x_chroma_shift, ys = fi.y_chroma_shift;
  auto up = [](int32_t v, int s) { return static_cast<int32_t>((int64_t{v} + (1 << s) - 1) >> s); };
  return {r.Left >> xs, r.Top >> ys, up(r.Right, xs), up(r.Bottom, ys)};
}

// The buffer block handed out in turn: each slice or band its line
// buffers, in that order (a buffer of length 0 stays unset).
struct TBlockShares {
  uint8_t* next;
  // There is no bounds check here: the block must have been sized for all the shares taken from
  // it. Lengths are multiples of 16, so each buffer starts on a 16-byte boundary of the 64-byte
  // aligned block.
  uint8_t* Take(int32_t len) {
    if (len == 0) return nullptr;
    uint8_t* p = next;
    next += len;
    return p;
  }
  void Give(TBufferContext& s, int32_t vline_len, int32_t blend_len, int32_t ssalpha_len) {
    s.VLine_Buffer = reinterpret_cast<int16_t*>(Take(vline_len));
    s.Blend_Buffer = Take(blend_len);
    s.SSAlpha_Buffer = Take(ssalpha_len);
  }
};

// Testing two edges on each axis is enough because the rectangles that reach this are not empty:
// Scale returns before Fits when FEmpty is set.
bool Inside(const TRect& r, int32_t width, int32_t height) {
  return r.Left >= 0 && r.Top >= 0 && r.Right <= width && r.Bottom <= height;
}

}  // namespace

// The blocks here come from std::aligned_alloc and std::calloc, whose memory has to go back
// through std::free and not through delete.
void TResampler_Context::TBlock::operator()(void* p) const { std::free(p); }

TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect) {
  // The rectangles come first, since UseDefaultKernel reads the FEmpty and no_scaling flags they
  // set.
  SetRects(Src_Rect, Dst_Rect);
  UseDefaultKernel();
}

// The context keeps the kernel's address, not a copy, so the kernel must still be alive when Scale
// builds the banks. Parameters changed after that do not reach banks already built.
TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect, TQelKernelBase& Kernel)
    : YAKernel(&Kernel), UVKernel(&Kernel) {
  SetRects(Src_Rect, Dst_Rect);
}

TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect, TQelKernelBase& L_Kernel,
                                       TQelKernelBase& C_Kernel)
    : YAKernel(&L_Kernel), UVKernel(&C_Kernel) {
  SetRects(Src_Rect, Dst_Rect);
}

TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect,
                                       const TRect& Dst_Clip) {
  SetClippedRects(Src_Rect, Src_Clip, Dst_Rect, Dst_Clip);
  UseDefaultKernel();
}

TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect,
                                       const TRect& Dst_Clip, TQelKernelBase& Kernel)
    : YAKernel(&Kernel), UVKernel(&Kernel) {
  SetClippedRects(Src_Rect, Src_Clip, Dst_Rect, Dst_Clip);
}

TResampler_Context::TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect,
                                       const TRect& Dst_Clip, TQelKernelBase& L_Kernel, TQelKernelBase& C_Kernel)
    : YAKernel(&L_Kernel), UVKernel(&C_Kernel) {
  SetClippedRects(Src_Rect, Src_Clip, Dst_Rect, Dst_Clip);
}

TResampler_Context::~TResampler_Context() { Release(); }

void TResampler_Context::UseDefaultKernel() {
  // Neither an empty context nor a plain copy builds filters, so the kernel pointers are left
  // alone in both cases.
  if (FEmpty || no_scaling) return;
  own_kernel_ = std::make_unique<TQelFastLinearKernel>();
  YAKernel = UVKernel = own_kernel_.get();
}

void TResampler_Context::SetRects(const TRect& Src_Rect, const TRect& Dst_Rect) {
  source_rect = Src_Rect;
  dest_rect = Dst_Rect;
  SetSizes();
}

void TResampler_Context::SetSizes() {
  // Sizes in 64 bits: rectangles from outside may span more than 2^31.
  const int64_t sw = int64_t{source_rect.Right} - source_rect.Left, sh = int64_t{source_rect.Bottom} - source_rect.Top;
  const int64_t dw = int64_t{dest_rect.Right} - dest_rect.Left, dh = int64_t{dest_rect.Bottom} - dest_rect.Top;
  const int64_t limit = std::numeric_limits<int32_t>::max();
  // An empty or oversized rectangle is no error: the sizes stay unset, and Scale returns true
  // without touching the pictures.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sw > limit || sh > limit || dw > limit || dh > limit) {
    FEmpty = true;
    return;
  }
  source_width = static_cast<int32_t>(sw);
  source_height = static_cast<int32_t>(sh);
  dest_width = static_cast<int32_t>(dw);
  dest_height = static_cast<int32_t>(dh);
  // Both scales at 0 mean that no ratio has been set yet. SetClippedRects sets them from the
  // unclipped rectangles beforehand, and that ratio has to survive: edges cut to whole pixels
  // would give a slightly different one and shift the picture against its unclipped rendering.
  if (scale_x == 0 && scale_y == 0) {
    scale_x = Ratio(dest_width, source_width);
    scale_y = Ratio(dest_height, source_height);
  }
  no_scaling = scale_x == 1 && scale_y == 1;
}

// Clips in two steps, each carried over to the other side. Take source 0..100 onto 0..200 (scale
// 2), source clip 10..100, destination clip 0..150. The source becomes 10..100, which moves the
// destination's left edge to 20; the destination clip then gives 20..150. Its right edge moved by
// -50, so the source's moves by -25, and the result is 10..75 onto 20..150, still at scale 2.
void TResampler_Context::SetClippedRects(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect,
                                         const TRect& Dst_Clip) {
  const int64_t srw = int64_t{Src_Rect.Right} - Src_Rect.Left, srh = int64_t{Src_Rect.Bottom} - Src_Rect.Top;
  const int64_t drw = int64_t{Dst_Rect.Right} - Dst_Rect.Left, drh = int64_t{Dst_Rect.Bottom} - Dst_Rect.Top;
  scale_x = srw < 1 ? 0 : static_cast<float>(static_cast<double>(drw) / static_cast<double>(srw));
  scale_y = srh < 1 ? 0 : static_cast<float>(static_cast<double>(drh) / static_cast<double>(srh));
  // The comparisons are negated so that a NaN is refused too. The rectangles collapse to the
  // clips' corners, so a reader of source_rect or dest_rect finds them empty.
  if (!(scale_x > 0) || !(scale_y > 0) || !std::isfinite(scale_x) || !std::isfinite(scale_y)) {
    source_rect = {Src_Clip.Left, Src_Clip.Top, Src_Clip.Left, Src_Clip.Top};
    dest_rect = {Dst_Clip.Left, Dst_Clip.Top, Dst_Clip.Left, Dst_Clip.Top};
    FEmpty = true;
    return;
  }
  source_rect = IntersectRect(Src_Clip, Src_Rect);
  TRect D = Dst_Rect, S = Src_Rect;
  if (source_rect != S) {
    D.Left = MoveEdge(D.Left, (static_cast<double>(source_rect.Left) - S.Left) * scale_x);
    D.Top = MoveEdge(D.Top, (static_cast<double>(source_rect.Top) - S.Top) * scale_y);
    D.Right = MoveEdge(D.Right, (static_cast<double>(source_rect.Right) - S.Right) * scale_x);
    D.Bottom = MoveEdge(D.Bottom, (static_cast<double>(source_rect.Bottom) - S.Bottom) * scale_y);
  }
  dest_rect = IntersectRect(Dst_Clip, D);
  if (dest_rect != D) {
    S.Left = MoveEdge(S.Left, (static_cast<double>(dest_rect.Left) - D.Left) / scale_x);
    S.Top = MoveEdge(S.Top, (static_cast<double>(dest_rect.Top) - D.Top) / scale_y);
    S.Right = MoveEdge(S.Right, (static_cast<double>(dest_rect.Right) - D.Right) / scale_x);
    S.Bottom = MoveEdge(S.Bottom, (static_cast<double>(dest_rect.Bottom) - D.Bottom) / scale_y);
    // S was moved from the full source rectangle and knows nothing of the source clip, so it is
    // intersected with the clipped source and not simply assigned.
    source_rect = IntersectRect(source_rect, S);
  }
  if (source_rect.IsEmpty() || dest_rect.IsEmpty()) {
    FEmpty = true;
    return;
  }
  SetSizes();
}

bool TResampler_Context::RectSizesDiffer(const TRect& R1, const TRect& R2) {
  return int64_t{R1.Right} - R1.Left != int64_t{R2.Right} - R2.Left ||
         int64_t{R1.Bottom} - R1.Top != int64_t{R2.Bottom} - R2.Top;
}

// Whether the pictures can take the context's rectangles: same format, both
// holding the pictures they describe (picture_base.h's fits: the planes the
// format needs, lines that hold their rows), and both rectangles inside
// their pictures.
bool TResampler_Context::Fits(const TQelPictureBase& Src, const TQelPictureBase& Dst) const {
  // The first reason found is the one reported. The formats are compared first because the later
  // tests and Prepare rely on one format description serving both pictures.
  const char* why = nullptr;
  const TPixelFormatInformation& fi = Src.infos();
  if (Src.pixel_format != Dst.pixel_format) {
    why = "the pictures' formats differ";
  } else if (fi.pixel_type == PT_HW || Src.pixel_format == PFMT_NONE) {
    why = "the format has no pixel memory";
  } else if (!Inside(source_rect, Src.width, Src.height)) {
    why = "the source rectangle lies outside the source picture";
  } else if (!Inside(dest_rect, Dst.width, Dst.height)) {
    why = "the destination rectangle lies outside the destination picture";
  } else if (!Src.fits()) {
    why = "the source does not hold the picture it describes";
  } else if (!Dst.fits()) {
    why = "the destination does not hold the picture it describes";
  }
  if (why == nullptr) return true;
  DebugOutputFmt("Resampler: nothing scaled, %s (%s)", why, fi.name != nullptr ? fi.name : "?");
  return false;
}

// Returns true when the rows were made or the context is empty, and false when the pictures are
// refused or preparation fails. ThreadSlot, if set, is called once for each slice after its rows
// are done; with a pool the call comes from whichever band finishes last, so slices may report in
// any order.
bool TResampler_Context::Scale(const TQelPictureBase& Src, TQelPictureBase& Dst, const TThreadSlotProc& ThreadSlot) {
  if (FEmpty) return true;
  if (!Fits(Src, Dst)) return false;
  if (FInitialized) {
    // Only the source is compared: the banks and buffers depend on the destination's format, which
    // Fits has matched, and not on its line sizes.
    const bool same = Src.pixel_format == prepared_format_ && Src.has_alpha() == prepared_alpha_ &&
                      std::memcmp(Src.linesize, prepared_linesize_, sizeof prepared_linesize_) == 0;
    if (!same) {
      // The height banks hold row offsets of the first source's line sizes.
      DebugOutput("Resampler: nothing scaled, the source differs from the one the context was prepared for");
      return false;
    }
  } else {
    // Starts from nothing, in case an earlier preparation was left by an exception with part of
    // its work done.
    Release();
    FInitialized = no_scaling ? PrepareCopy(Src) : Prepare(Src, Dst);
    if (!FInitialized) {
      Release();
      DebugOutputFmt("Resampler: nothing scaled, no filter banks or buffers for %dx%d -> %dx%d", source_width,
                     source_height, dest_width, dest_height);
      return false;
    }
    prepared_format_ = Src.pixel_format;
    prepared_alpha_ = Src.has_alpha();
    std::memcpy(prepared_linesize_, Src.linesize, sizeof prepared_linesize_);
  }

  if (nb_slice > 1 && pool_) {
    // The counters ran down to 0 in the previous call, so they are counted up again from
    // band_slice_ each time. Relaxed order is enough, as no band has been handed out yet.
    for (int32_t m = 0; m < nb_slice; ++m) slice_bands_left_[m].store(0, std::memory_order_relaxed);
    for (int32_t m : band_slice_) slice_bands_left_[m].fetch_add(1, std::memory_order_relaxed);
    // The task holds references to this call's arguments, so it must not run once Scale has
    // returned.
    const TTaskProcRec proc = [this, &Src, &Dst, &ThreadSlot](ITask&, int32_t id, int32_t) {
      RunSlice(Src, Dst, bands_[id]);
      const int32_t m = band_slice_[id];
      // The last band of a slice sees the rows the others wrote (their
      // decrements release them).
      if (slice_bands_left_[m].fetch_sub(1, std::memory_order_acq_rel) == 1 && ThreadSlot)
        ThreadSlot(m, nb_slice, buffers[m].start_line, buffers[m].line_count);
    };
    return pool_->exec_sliced(task_group, proc, static_cast<int32_t>(bands_.size()), false);
  }
  for (int32_t m = 0; m < nb_slice; ++m) {
    RunSlice(Src, Dst, buffers[m]);
    if (ThreadSlot) ThreadSlot(m, nb_slice, buffers[m].start_line, buffers[m].line_count);
  }
  return true;
}

void TResampler_Context::RunSlice(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s) {
  // The copy is tested first because PrepareCopy does not set group_.
  if (no_scaling) {
    CopySlice(Src, Dst, s);
  } else if (group_ == RG_PLANAR8 || group_ == RG_PLANAR16) {
    ScaleSlicePlanar(Src, Dst, s);
  } else {
    ScaleSlicePacked(Src, Dst, s);
  }
}

bool TResampler_Context::PrepareCopy(const TQelPictureBase& Src) {
  const TPixelFormatInformation& fi = Src.infos();
  // Chroma is copied sample for sample (packed 4:2:2 and 4:1:1 rows in whole
  // pixel groups): as many as both rectangles have.
  source_ssrect = ChromaRect(source_rect, fi);
  dest_ssrect = ChromaRect(dest_rect, fi);
  // Equal luma sizes can touch different numbers of chroma samples. At a shift of 1, source
  // columns 1..5 touch three and destination columns 0..4 touch two, so two are copied.
  dest_sswidth = std::min(source_ssrect.Width(), dest_ssrect.Width());
  dest_ssheight = std::min(source_ssrect.Height(), dest_ssrect.Height());
  if (fi.pixel_type != PT_PLANAR) return AllocBuffers(0, 0, 0, 0, dest_height);
  int32_t ssalpha = 0;
  if (fi.x_chroma_shift != 0 || fi.y_chroma_shift != 0) {
    SSProc = SubSampleProc;
    ssalpha = static_cast<int32_t>(AlignUp(dest_sswidth, 16));
  }
  return AllocBuffers(0, 0, ssalpha, fi.y_chroma_shift, dest_ssheight);
}

// Chooses the loops and builds the banks for the source's format. It may return false with banks
// half built and relies on Scale to call Release; a format without a resample group throws
// instead.
bool TResampler_Context::Prepare(const TQelPictureBase& Src, const TQelPictureBase& Dst) {
  const TPixelFormatInformation& fi = Src.infos();
  group_ = fi.resample_group;
  if (group_ == RG_NONE) throw EAssertionFailed(Format("rescale of %s not implemented", fi.name), kUnit, __LINE__);
  const TLineLoopTable& loops = LineLoops();
  const bool planar = group_ == RG_PLANAR8 || group_ == RG_PLANAR16;
  const bool deep = group_ == RG_PLANAR16;
  // The weights of a filter add up to 1 << bits: 256 for the deep formats, 64 for the rest. Every
  // bank of one context has to use the same value, since the loops serve them all.
  const uint8_t bits = deep ? 8 : 6;
  const bool scale_w = scale_x != 1;
  // Row pitches in the units the vertical pass adds: 16-bit samples for the
  // deep formats, bytes for the rest.
  auto pitch = [&](int p) { return deep ? Src.linesize[p] / 2 : Src.linesize[p]; };
  // Halving an odd line size would drop a byte, and the row offsets would drift further from the
  // rows with each line.
  if (deep && (Src.linesize[0] % 2 != 0 || Src.linesize[1] % 2 != 0 || Src.linesize[2] % 2 != 0)) return false;

  // Height positions are row offsets counted from the top of the picture, so they start at
  // source_rect.Top; width positions start at 0, counted from the rectangle's left edge. The last
  // source index is inclusive, hence Bottom - 1.
  if (!BuildFilterBank(source_rect.Top, source_rect.Bottom - 1, dest_height, scale_y, *YAKernel, pitch(0), 1, Bank_Hy,
                       bits))
    return false;

  int64_t vline = 0, blend = 0, ssalpha = 0;
  int32_t ss_shift = 0;
  if (planar) {
    source_ssrect = ChromaRect(source_rect, fi);
    dest_ssrect = ChromaRect(dest_rect, Dst.infos());
    source_sswidth = source_ssrect.Width();
    source_ssheight = source_ssrect.Height();
    dest_sswidth = dest_ssrect.Width();
    dest_ssheight = dest_ssrect.Height();
    const int32_t fpd = deep ? 1 : loops.Planar8Interleave;
    if (scale_w && !BuildFilterBank(0, source_width - 1, dest_width, scale_x, *YAKernel, 1, fpd, Bank_Wy, bits))
      return false;
    // A destination narrower or lower than one chroma sample has no chroma
    // rows to make; its banks stay empty.
    const bool chroma = source_sswidth > 0 && source_ssheight > 0 && dest_sswidth > 0 && dest_ssheight > 0;
    if (chroma) {
      if (scale_w) {
        // Chroma keeps the luma scale and not the ratio of its own rounded sizes. A 5-pixel line
        // doubled to 10 has 3 chroma samples going to 5; at scale 2 they stay in step with the
        // luma, where 5 / 3 would drift.
        if (!BuildFilterBank(0, source_sswidth - 1, dest_sswidth, scale_x, *UVKernel, 1, fpd, Bank_Wu, bits))
          return false;
        Bank_Wv = Bank_Wu;
      }
      if (!BuildFilterBank(source_ssrect.Top, source_ssrect.Bottom - 1, dest_ssheight, scale_y, *UVKernel, pitch(1), 1,
                           Bank_Hu, bits))
        return false;
      // A height bank has the line size multiplied into its positions, so the second chroma plane
      // can use the first one's only when their pitches agree. The width banks have no such
      // condition.
      if (Src.linesize[2] == Src.linesize[1]) {
        Bank_Hv = Bank_Hu;
      } else if (!BuildFilterBank(source_ssrect.Top, source_ssrect.Bottom - 1, dest_ssheight, scale_y, *UVKernel,
                                  pitch(2), 1, Bank_Hv, bits)) {
        return false;
      }
    }
    if (deep) {
      y_clip_lo = uv_clip_lo = 0;
      y_clip_hi = uv_clip_hi = (1 << fi.cbits) - 1;
      // Big-endian samples take the plain loops on every processor; the table is asked only for
      // the other byte order.
      if (fi.be) {
        HProc = Planar16BEHLine_C;
        VProc = scale_w ? Planar16BEVLine_C : Planar16BEVLineNoScale_C;
      } else {
        HProc = loops.Planar16HLineProc;
        VProc = scale_w ? loops.Planar16VLineProc : loops.Planar16VLineNoScaleProc;
      }
      vline = AlignUp(4 * int64_t{source_width}, 16);
    } else {
      const bool studio = fi.color_space == CS_YUV;
      y_clip_lo = uv_clip_lo = studio ? 16 : 0;
      y_clip_hi = studio ? 235 : 255;
      uv_clip_hi = studio ? 239 : 255;
      // HProc filters over the height and VProc along the row, which is why VProc is the one that
      // depends on scale_w. The height pass comes first, so its line buffer is sized by the source
      // width and the blend buffer by the destination width.
      HProc = loops.Planar8HLineProc;
      VProc = scale_w ? loops.Planar8VLineProc : loops.Planar8VLineNoScaleProc;
      vline = AlignUp(2 * int64_t{source_width}, 16);
      // The source alpha plane: its own height bank when its pitch is not
      // the luma one, and the plane of its rescaled rows for the blends.
      if (Src.has_alpha()) {
        if (Src.linesize[3] == Src.linesize[0]) {
          Bank_Ha = Bank_Hy;
        } else if (!BuildFilterBank(source_rect.Top, source_rect.Bottom - 1, dest_height, scale_y, *YAKernel,
                                    Src.linesize[3], 1, Bank_Ha, bits)) {
          return false;
        }
        if (fi.x_chroma_shift != 0 || fi.y_chroma_shift != 0) {
          SSProc = SubSampleProc;
          ssalpha = AlignUp(dest_sswidth, 16);
        }
        Sca_LineSize = static_cast<int32_t>(AlignUp(dest_width, 16));
        // The product is taken in 64 bits: 40000 rows of 60000 bytes already exceed the 32-bit
        // range.
        const int64_t bytes = int64_t{dest_height} * Sca_LineSize;
        Sca_Plane.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)));
        if (!Sca_Plane) return false;
      }
    }
    blend = AlignUp(dest_width, 16);
    ss_shift = fi.y_chroma_shift;
  } else {
    y_clip_lo = uv_clip_lo = 0;
    y_clip_hi = uv_clip_hi = 255;
    if (group_ == RG_PACKED32) {
      // 4:2:2 packed YUV is filtered in units of two pixels (4 bytes), the
      // last one of an odd width included.
      source_sswidth = ChromaRect(source_rect, fi).Width();
      // At a chroma shift of 1, five pixels from an even column make three units at byte positions
      // 0, 4 and 8. The bank therefore has one filter a unit, not one a pixel.
      dest_sswidth = ChromaRect(dest_rect, fi).Width();
      if (scale_w && !BuildFilterBank(0, source_sswidth - 1, dest_sswidth, scale_x, *YAKernel, 4,
                                      loops.Packed32Interleave, Bank_Wy, bits))
        return false;
      Falpha_lsb = fi.cpos[3] == 0;
      HProc = loops.Packed32HLineProc;
      VProc = scale_w ? loops.Packed32VLineProc : loops.Packed32VLineNoScaleProc;
    } else if (group_ == RG_PACKED24) {
      if (scale_w && !BuildFilterBank(0, source_width - 1, dest_width, scale_x, *YAKernel, 3, loops.Packed24Interleave,
                                      Bank_Wy, bits))
        return false;
      HProc = loops.Packed24HLineProc;
      VProc = scale_w ? loops.Packed24VLineProc : loops.Packed24VLineNoScaleProc;
    } else {
      if (scale_w && !BuildFilterBank(0, source_width - 1, dest_width, scale_x, *YAKernel, 3, 1, Bank_Wy, bits))
        return false;
      HProc = loops.Rgb15HLineProc;
      VProc = scale_w ? loops.Rgb15VLineProc : loops.Rgb15VLineNoScaleProc;
    }
    vline = AlignUp(8 * int64_t{source_width}, 16);
    blend = AlignUp(4 * int64_t{dest_width}, 16);
  }
  // A kernel sharpened far beyond its usual settings gives sums the 16-bit
  // lanes of the faster loops cannot hold; the plain ones are exact there.
  if (group_ != RG_PLANAR16 && group_ != RG_RGB15 &&
      !SixteenBitLanesHold({&Bank_Hy, &Bank_Hu, &Bank_Hv, &Bank_Ha}, {&Bank_Wy, &Bank_Wu, &Bank_Wv})) {
    // Both passes are swapped together. The tap-run form further down is taken only while VProc is
    // still the table's own loop.
    if (group_ == RG_PLANAR8) {
      HProc = Planar8HLine_C;
      VProc = scale_w ? Planar8VLine_C : Planar8VLineNoScale_C;
    } else if (group_ == RG_PACKED32) {
      HProc = Packed32HLine_C;
      VProc = scale_w ? Packed32VLine_C : Packed32VLineNoScale_C;
    } else {
      HProc = Packed24HLine_C;
      VProc = scale_w ? Packed24VLine_C : Packed24VLineNoScale_C;
    }
  }
  // The Planar8 horizontal pass over tap runs where the processor has one
  // and the banks fit it; the gathering pass otherwise (the same bytes).
  if (group_ == RG_PLANAR8 && scale_w && VProc == loops.Planar8VLineProc && loops.Planar8VLineRunsProc) {
    RunsProc = loops.Planar8VLineRunsProc;
    BuildTapRuns(Bank_Wy, source_width, Runs_Wy);
    // Bank_Wu is empty when the rectangles leave no chroma to make, and there are no runs to
    // derive from it.
    if (Bank_Wu.filters != nullptr) BuildTapRuns(Bank_Wu, source_sswidth, Runs_Wu);
  }
  // Sums beyond the intermediate samples would wrap (white turning black):
  // such banks are refused, on every tier alike.
  if (group_ != RG_PLANAR16 && group_ != RG_RGB15 &&
      !IntermediateSamplesHold({&Bank_Hy, &Bank_Hu, &Bank_Hv, &Bank_Ha})) {
    DebugOutputFmt("Resampler: the sums of the %s kernel leave 16-bit intermediate samples", YAKernel->GetName());
    return false;
  }
  const int64_t limit = std::numeric_limits<int32_t>::max() / 4;
  // Below a quarter of the 32-bit range the casts keep their values, and the three lengths of one
  // share still add up within 32 bits.
  if (vline > limit || blend > limit || ssalpha > limit) return false;
  return AllocBuffers(static_cast<int32_t>(vline), static_cast<int32_t>(blend), static_cast<int32_t>(ssalpha), ss_shift,
                      planar ? dest_ssheight : dest_height);
}

bool TResampler_Context::AllocBuffers(int32_t vline_len, int32_t blend_len, int32_t ssalpha_len, int32_t ss_shift,
                                      int32_t ss_rows) {
  if (vline_len % 16 != 0 || blend_len % 16 != 0 || ssalpha_len % 16 != 0) {
    vline_len = static_cast<int32_t>(AlignUp(vline_len, 16));
    blend_len = static_cast<int32_t>(AlignUp(blend_len, 16));
    ssalpha_len = static_cast<int32_t>(AlignUp(ssalpha_len, 16));
  }
  if (!pool_) pool_ = global_task_pool;
  // A larger slice count set beforehand is kept, a smaller one raised to the number of threads.
  // The loop below then halves it until each slice has at least 120 rows: 1080 rows on 16 threads
  // give 67 a slice, so 8 slices of 135 are used.
  nb_slice = std::max(nb_slice, pool_ ? pool_->nb_thread() : 1);
  nb_slice = std::max(nb_slice, 1);
  while (nb_slice > 1 && dest_height / nb_slice < 120) nb_slice /= 2;

  const int64_t per_slice = int64_t{vline_len} + blend_len + ssalpha_len;
  // With several slices the block holds kBandsPerSlice shares for each, as that many bands may
  // work at once: 8 slices reserve 32 shares.
  const int64_t total = per_slice * (nb_slice > 1 ? nb_slice * kBandsPerSlice : nb_slice);
  FBuffer_mem.reset();
  if (total > 0) {
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the total is rounded
    // up to 64.
    FBuffer_mem.reset(static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(AlignUp(total, 64)))));
    if (!FBuffer_mem) return false;
  }
  buffers.assign(nb_slice, TBufferContext{});
  // Slices start on a whole group of rows sharing chroma, so no two slices make the same chroma
  // row. For 1082 rows, 8 slices and a shift of 1, 135 becomes 136, and the last slice starts at
  // 952 with 130 rows.
  const auto l = static_cast<int32_t>(AlignUp(dest_height / nb_slice, int64_t{1} << ss_shift));
  TBlockShares shares{FBuffer_mem.get()};
  for (int32_t m = 0; m < nb_slice; ++m) {
    TBufferContext& s = buffers[m];
    s.start_line = l * m;
    s.line_count = m < nb_slice - 1 ? l : dest_height - s.start_line;
    s.ss_start_line = s.start_line >> ss_shift;
    // The last slice takes the chroma rows up to the end, the last one of an
    // odd height included.
    s.ss_line_count = m < nb_slice - 1 ? s.line_count >> ss_shift : std::max(ss_rows - s.ss_start_line, 0);
    s.bb_len = blend_len;
    if (s.line_count <= 0) continue;
    shares.Give(s, vline_len, blend_len, ssalpha_len);
  }
  if (buffers.back().line_count <= 0) {
    buffers.pop_back();
    --nb_slice;
    buffers.back().ss_line_count = std::max(ss_rows - buffers.back().ss_start_line, 0);
  }
  CutBands(vline_len, blend_len, ssalpha_len, ss_shift);
  return true;
}

// Needs the slices in place, as it divides each of them. A slice of 130 rows at a shift of 1 gets
// 4 bands: 33 rows each, rounded up to 34, so 34, 34, 34 and 28. Rounding up can only lower the
// number of bands, so the shares reserved in AllocBuffers suffice.
void TResampler_Context::CutBands(int32_t vline_len, int32_t blend_len, int32_t ssalpha_len, int32_t ss_shift) {
  bands_.clear();
  band_slice_.clear();
  slice_bands_left_.reset();
  if (nb_slice < 2) return;
  slice_bands_left_ = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(nb_slice));
  const int32_t group = int32_t{1} << ss_shift;
  // Hands out the block from its start again, over the shares the slices already hold. That works
  // because one Scale call runs either the bands or the slices, not both.
  TBlockShares shares{FBuffer_mem.get()};
  for (int32_t m = 0; m < nb_slice; ++m) {
    const TBufferContext& s = buffers[m];
    // Whole groups of rows that share chroma rows, so that each band makes
    // its own chroma rows; the slice's last band takes the rest, the last
    // chroma row of an odd height included.
    const int32_t n = std::clamp(s.line_count / kMinBandRows, 1, kBandsPerSlice);
    const int32_t rows = (s.line_count + n - 1) / n;
    const int32_t step = (rows + group - 1) / group * group;
    for (int32_t start = 0; start < s.line_count; start += step) {
      TBufferContext b = s;
      b.start_line = s.start_line + start;
      b.line_count = std::min(step, s.line_count - start);
      b.ss_start_line = b.start_line >> ss_shift;
      // The slice's last band counts its chroma rows back from the slice's end. For a slice of 129
      // rows from row 952 with 65 chroma rows from 476, the last band has 27 rows from 1054 and
      // chroma from 527: 476 + 65 - 527 = 14 rows, where 27 >> 1 would lose one.
      b.ss_line_count =
          start + step >= s.line_count ? s.ss_start_line + s.ss_line_count - b.ss_start_line : b.line_count >> ss_shift;
      // Band i works in the i-th share of the block, as slice i does.
      shares.Give(b, vline_len, blend_len, ssalpha_len);
      bands_.push_back(b);
      // band_slice_ runs parallel to bands_: entry i names the slice that band i counts down in
      // Scale.
      band_slice_.push_back(m);
    }
  }
}

// May be called at any time between Scale calls, and repeatedly. Rectangles, scales, kernels and
// the slice count stay, so the context can be prepared again. RunsProc and SSProc must be cleared
// here because preparation sets them only for some formats and would otherwise leave an old one in
// force.
void TResampler_Context::Release() {
  for (TFilterBank* b : {&Bank_Hy, &Bank_Hu, &Bank_Hv, &Bank_Ha, &Bank_Wy, &Bank_Wu, &Bank_Wv}) b->free();
  Runs_Wy = Runs_Wu = TTapRuns{};
  RunsProc = nullptr;
  buffers.clear();
  bands_.clear();
  band_slice_.clear();
  slice_bands_left_.reset();
  FBuffer_mem.reset();
  Sca_Plane.reset();
  Sca_LineSize = 0;
  SSProc = nullptr;
  FInitialized = false;
}

}  // namespace qel
