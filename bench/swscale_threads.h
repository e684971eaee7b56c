#pragma once
// libswscale with its slice threads, for the benchmarks that set it beside
// the scaler on the task pool, through the entry points of the library the
// scaler unit loaded (no link to FFmpeg).
//
// Its slice threads work only through the frame calls: sws_scale, the call
// the scaler makes, runs on the caller's thread whatever the context's
// "threads" option says. The frames wrap the benchmark's own buffers in
// reference-counted buffers that free nothing, so that no frame copies its
// picture (an unreferenced source frame would be copied on every call).
// FFmpeg's AVFrame, not the library's record of that name.
extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

#include "imagery/picture_base.h"
#include "imagery/scaler_libraries.h"

namespace qel::bench {

class TSwscaleThreads {
 public:
  // A context scaling src's picture into dst's with the flags (a scaler
  // table's Id) on `threads` slice threads; Ready() tells whether it was
  // made. param0 and param1 are the bicubic's B and C when both are set.
  TSwscaleThreads(const TQelPictureBase& src, TQelPictureBase& dst, int64_t flags, int threads, double param0 = -1,
                  double param1 = -1) {
    const TModule& lib = SwscaleLibrary().Module();
    alloc_context_ = reinterpret_cast<void* (*)()>(lib.Symbol("sws_alloc_context"));
    init_context_ = reinterpret_cast<int (*)(void*, void*, void*)>(lib.Symbol("sws_init_context"));
    set_int_ = reinterpret_cast<int (*)(void*, const char*, int64_t, int)>(lib.Symbol("av_opt_set_int"));
    set_double_ = reinterpret_cast<int (*)(void*, const char*, double, int)>(lib.Symbol("av_opt_set_double"));
    scale_frame_ = reinterpret_cast<int (*)(void*, ::AVFrame*, const ::AVFrame*)>(lib.Symbol("sws_scale_frame"));
    frame_alloc_ = reinterpret_cast<::AVFrame* (*)()>(lib.Symbol("av_frame_alloc"));
    frame_free_ = reinterpret_cast<void (*)(::AVFrame**)>(lib.Symbol("av_frame_free"));
    buffer_create_ = reinterpret_cast<::AVBufferRef* (*)(uint8_t*, size_t, void (*)(void*, uint8_t*), void*, int)>(
        lib.Symbol("av_buffer_create"));
    if (!SwscaleLoaded() || !alloc_context_ || !init_context_ || !set_int_ || !set_double_ || !scale_frame_ ||
        !frame_alloc_ || !frame_free_ || !buffer_create_)
      return;
    ctx_ = alloc_context_();
    set_int_(ctx_, "srcw", src.width, 0);
    set_int_(ctx_, "srch", src.height, 0);
    set_int_(ctx_, "src_format", SwscalePixelFormat(src.pixel_format), 0);
    set_int_(ctx_, "dstw", dst.width, 0);
    set_int_(ctx_, "dsth", dst.height, 0);
    set_int_(ctx_, "dst_format", SwscalePixelFormat(dst.pixel_format), 0);
    set_int_(ctx_, "sws_flags", flags, 0);
    if (param0 >= 0 && param1 >= 0) {
      set_double_(ctx_, "param0", param0, 0);
      set_double_(ctx_, "param1", param1, 0);
    }
    set_int_(ctx_, "threads", threads, 0);
    if (init_context_(ctx_, nullptr, nullptr) < 0) {
      Free();
      return;
    }
    src_ = Wrap(src);
    dst_ = Wrap(dst);
    if (src_ == nullptr || dst_ == nullptr) Free();
  }
  ~TSwscaleThreads() { Free(); }
  TSwscaleThreads(const TSwscaleThreads&) = delete;
  TSwscaleThreads& operator=(const TSwscaleThreads&) = delete;

  bool Ready() const { return ctx_ != nullptr; }
  bool Scale() { return scale_frame_(ctx_, dst_, src_) >= 0; }

 private:
  static void KeepBuffer(void*, uint8_t*) {}

  // A frame over the picture's planes, each plane a buffer that frees nothing.
  ::AVFrame* Wrap(const TQelPictureBase& pic) {
    ::AVFrame* f = frame_alloc_();
    if (f == nullptr) return nullptr;
    f->width = pic.width;
    f->height = pic.height;
    f->format = SwscalePixelFormat(pic.pixel_format);
    for (int p = 0; p < 4 && pic.data[p] != nullptr; ++p) {
      f->data[p] = pic.data[p];
      f->linesize[p] = pic.linesize[p];
      const size_t bytes = static_cast<size_t>(pic.plane_height(p)) * static_cast<size_t>(pic.linesize[p]);
      f->buf[p] = buffer_create_(pic.data[p], bytes, KeepBuffer, nullptr, 0);
      if (f->buf[p] == nullptr) {
        frame_free_(&f);
        return nullptr;
      }
    }
    return f;
  }

  void Free() {
    if (src_ != nullptr) frame_free_(&src_);
    if (dst_ != nullptr) frame_free_(&dst_);
    if (ctx_ != nullptr) SwscaleLibrary().sws_freeContext(ctx_);
    ctx_ = nullptr;
  }

  void* (*alloc_context_)() = nullptr;
  int (*init_context_)(void*, void*, void*) = nullptr;
  int (*set_int_)(void*, const char*, int64_t, int) = nullptr;
  int (*set_double_)(void*, const char*, double, int) = nullptr;
  int (*scale_frame_)(void*, ::AVFrame*, const ::AVFrame*) = nullptr;
  ::AVFrame* (*frame_alloc_)() = nullptr;
  void (*frame_free_)(::AVFrame**) = nullptr;
  ::AVBufferRef* (*buffer_create_)(uint8_t*, size_t, void (*)(void*, uint8_t*), void*, int) = nullptr;
  void* ctx_ = nullptr;
  ::AVFrame* src_ = nullptr;
  ::AVFrame* dst_ = nullptr;
};

}  // namespace qel::bench
