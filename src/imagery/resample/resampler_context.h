#pragma once
// TResampler_Context rescales one rectangle of a source picture into one
// rectangle of a destination picture of the same pixel format: for every
// destination row of every plane a vertical pass of the source rows into a
// line buffer, then a horizontal pass of that buffer into the row (line
// loops, imagery/row/line_loops.h), with the source's blend mode applied on
// the way. When both scales are exactly 1 it copies or blends the rectangle.
// The rows are cut into slices of at least 120 rows, and each slice into a
// few bands that the task pool's executors take one after another as they
// come free: an executor that starts late (its processor busy with another
// program) leaves its share to the others instead of holding up the picture.
// ThreadSlot still sees whole slices: it runs for a slice once its last band
// is done, on the thread that finished that band.
//
// Format groups: planar 8-bit YUV (with an alpha plane), planar 9- to 16-bit
// 4:2:0 (either byte order), packed 4-byte (4:2:2 packed YUV in two-pixel units),
// packed 3-byte RGB and 15-bit RGB (little-endian). Any other format raises
// EAssertionFailed "rescale of <name> not implemented" from the first Scale;
// the unscaled copy takes any format with whole-byte samples and every packed
// one, 1- and 4-bit pixels at any left edge and width included.
//
// A context is made once per geometry and reused for every frame: the banks,
// routines and buffers are prepared by the first Scale from the source's
// format and line sizes, so later pictures must match them (Scale checks and
// refuses pictures that do not).
//
// Thread rules: one thread calls Scale at a time. The slices run on the pool's
// executors at once, each writing only its own destination rows; the kernels
// passed in must outlive the context and are only read (their bank builds
// take their lock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/task_pool.h"
#include "imagery/picture_base.h"
#include "imagery/rect.h"
#include "imagery/resample/resample_base.h"
#include "imagery/row/line_loops.h"
#include "imagery/row/pixel_routines.h"

namespace qel {

// Called after each slice with its index, the slice count and its
// destination rows (relative to the destination rectangle's top), on the
// thread that finished the slice's last band; every row of the slice is
// written by then.
using TThreadSlotProc = std::function<void(int32_t mp_index, int32_t mp_count, int32_t start_line, int32_t line_count)>;

// One slice: its rows and its own line buffers (16-byte aligned sizes).
struct TBufferContext {
  int32_t start_line = 0, line_count = 0;        // destination rows, from dest_rect.Top
  int32_t ss_start_line = 0, ss_line_count = 0;  // the same in chroma rows
  int32_t bb_len = 0;                            // bytes of Blend_Buffer
  int16_t* VLine_Buffer = nullptr;
  uint8_t* Blend_Buffer = nullptr;
  uint8_t* SSAlpha_Buffer = nullptr;
};

class TResampler_Context {
 public:
  // Kernels default to a fast bilinear one the context owns (made only when
  // there is scaling to do); kernels passed in stay the caller's. L_Kernel
  // serves luma, alpha and packed pixels, C_Kernel chroma.
  TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect);
  TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect, TQelKernelBase& Kernel);
  TResampler_Context(const TRect& Src_Rect, const TRect& Dst_Rect, TQelKernelBase& L_Kernel, TQelKernelBase& C_Kernel);
  // The same with clipping: Src_Rect maps onto Dst_Rect, and only the part
  // inside both clips is made. The scales stay those of the whole rectangles.
  TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect, const TRect& Dst_Clip);
  TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect, const TRect& Dst_Clip,
                     TQelKernelBase& Kernel);
  TResampler_Context(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect, const TRect& Dst_Clip,
                     TQelKernelBase& L_Kernel, TQelKernelBase& C_Kernel);
  ~TResampler_Context();
  TResampler_Context(const TResampler_Context&) = delete;
  TResampler_Context& operator=(const TResampler_Context&) = delete;

  // Rescales (or copies) source_rect of Src into dest_rect of Dst and returns
  // when every slice is done. An empty context does nothing (true). False,
  // with a line to the debugger output and Dst untouched, when the pictures
  // do not fit the context: a rectangle outside its picture, planes missing,
  // formats that differ, a source other than the one the context was
  // prepared for, or a preparation that failed (bank or buffer memory).
  bool Scale(const TQelPictureBase& Src, TQelPictureBase& Dst, const TThreadSlotProc& ThreadSlot = {});

  // Whether the two rectangles differ in width or in height.
  static bool RectSizesDiffer(const TRect& R1, const TRect& R2);

  // The pool the slices run on: global_task_pool unless set before the first
  // Scale.
  void SetTaskPool(std::shared_ptr<ITaskPool> pool) { pool_ = std::move(pool); }

  bool Empty() const { return FEmpty; }
  bool Initialized() const { return FInitialized; }
  const TRect& SourceRect() const { return source_rect; }
  const TRect& DestRect() const { return dest_rect; }
  float ScaleX() const { return scale_x; }
  float ScaleY() const { return scale_y; }
  bool NoScaling() const { return no_scaling; }
  bool OwnsKernel() const { return own_kernel_ != nullptr; }
  int32_t SliceCount() const { return nb_slice; }
  const std::vector<TBufferContext>& Buffers() const { return buffers; }
  const TFilterBank& BankHy() const { return Bank_Hy; }
  const TFilterBank& BankWy() const { return Bank_Wy; }
  const TFilterBank& BankHu() const { return Bank_Hu; }
  const TFilterBank& BankHv() const { return Bank_Hv; }
  // The luma and chroma width banks as tap runs, where the horizontal pass
  // reads them (else empty).
  const TTapRuns& RunsWy() const { return Runs_Wy; }
  const TTapRuns& RunsWu() const { return Runs_Wu; }

 private:
  struct TBlock {
    void operator()(void* p) const;
  };

  void SetRects(const TRect& Src_Rect, const TRect& Dst_Rect);
  void SetClippedRects(const TRect& Src_Rect, const TRect& Src_Clip, const TRect& Dst_Rect, const TRect& Dst_Clip);
  void SetSizes();
  void UseDefaultKernel();
  bool Fits(const TQelPictureBase& Src, const TQelPictureBase& Dst) const;
  bool Prepare(const TQelPictureBase& Src, const TQelPictureBase& Dst);
  bool PrepareCopy(const TQelPictureBase& Src);
  // ss_rows: the chroma rows of the destination rectangle (its rows for
  // formats without planes of chroma).
  bool AllocBuffers(int32_t vline_len, int32_t blend_len, int32_t ssalpha_len, int32_t ss_shift, int32_t ss_rows);
  void Release();
  // Cuts each slice into bands, each with its share of the buffer block.
  void CutBands(int32_t vline_len, int32_t blend_len, int32_t ssalpha_len, int32_t ss_shift);
  void RunSlice(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s);

  // The slice routines (resampler_slices.cpp), on the rows of a slice or of
  // a band.
  void CopySlice(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s);
  void ScaleSlicePlanar(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s);
  void ScaleSlicePacked(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s);
  // One destination row of one plane: the vertical pass of descriptor `row`
  // of hbank over src, then the horizontal (or 1:1) pass into target, over
  // the width bank's tap runs where they were built.
  void ScaleRow(const uint8_t* src, const TFilterBank& hbank, int32_t row, const TFilterBank& wbank, int32_t src_w,
                int32_t dst_w, uint8_t* target, int32_t lo, int32_t hi, int16_t* vline) const;

  TRect source_rect{}, dest_rect{};
  int32_t source_width = 0, source_height = 0, dest_width = 0, dest_height = 0;
  TRect source_ssrect{}, dest_ssrect{};
  int32_t source_sswidth = 0, source_ssheight = 0, dest_sswidth = 0, dest_ssheight = 0;
  float scale_x = 0, scale_y = 0;
  bool no_scaling = false;
  std::unique_ptr<TQelKernelBase> own_kernel_;
  TQelKernelBase* YAKernel = nullptr;
  TQelKernelBase* UVKernel = nullptr;
  std::unique_ptr<uint8_t, TBlock> Sca_Plane;
  int32_t Sca_LineSize = 0;
  TFilterBank Bank_Hy, Bank_Hu, Bank_Hv, Bank_Ha;  // Bank_Ha: the alpha plane's rows when its pitch is its own
  TFilterBank Bank_Wy, Bank_Wu, Bank_Wv;
  // Bank_Wy and Bank_Wu (Bank_Wv shares its block) laid out for RunsProc;
  // empty where the processor has no such pass or the bank does not fit it.
  TTapRuns Runs_Wy, Runs_Wu;
  TVLineRunsProc RunsProc = nullptr;
  std::unique_ptr<uint8_t, TBlock> FBuffer_mem;
  std::vector<TBufferContext> buffers;
  // The bands the pool runs when there are several slices: a few per slice,
  // each with its own buffers, and the slice each belongs to. Slice m's
  // buffers are band m's (slices and bands never run in the same Scale).
  std::vector<TBufferContext> bands_;
  std::vector<int32_t> band_slice_;
  std::unique_ptr<std::atomic<int32_t>[]> slice_bands_left_;
  bool FEmpty = false;
  bool FInitialized = false;
  bool Falpha_lsb = false;
  EResampleGroup group_ = RG_NONE;  // the source format's, set by Prepare
  TSubSampleProc SSProc = nullptr;
  THLineProc HProc = nullptr;
  TVLineProc VProc = nullptr;
  int32_t nb_slice = 0;
  ITaskPtr task_group;
  int32_t y_clip_lo = 0, y_clip_hi = 255, uv_clip_lo = 0, uv_clip_hi = 255;
  // What the preparation was made for.
  EPixelFormat prepared_format_ = PFMT_NONE;
  int32_t prepared_linesize_[4] = {};
  bool prepared_alpha_ = false;
  std::shared_ptr<ITaskPool> pool_;
};

}  // namespace qel
