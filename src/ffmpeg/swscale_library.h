#pragma once
// libswscale loaded at run time (by soname, libswscale.so.6 on this
// platform): its three scaling entry points, the pixel-format numbers of the
// FFmpeg it brought along, looked up by name in its libavutil, and that
// FFmpeg's log kept quiet.
//
// Pixel formats are numbered differently by every FFmpeg generation, so
// nothing here takes a number from our own tables: a caller names the format
// (ffmpeg_format_names.h) and gets the loaded library's number for it.
//
// The loaded library binds its imports to its own libavutil: it is opened
// local, and the FFmpeg-compatible functions of this code base are C++
// functions of its namespace, never C symbols of the same names.
//
// x86-64 calls keep the stack 16-byte aligned, which libswscale's vector
// code expects, so the entry points are called directly.
//
// Thread rules: Load and Unload run on one thread while nobody scales
// (start-up and shutdown); the entry points and PixelFormatByName may then
// be called from any thread (libswscale contexts are used by one thread at
// a time).
#include <cstdint>
#include <string>

#include "platform/module_loader.h"

namespace qel {

// The entry points as libswscale declares them (C calling convention);
// contexts and filters are opaque here.
using Tsws_getContext = void* (*)(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags,
                                  void* srcFilter, void* dstFilter, const double* param);
using Tsws_scale = int (*)(void* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                           int srcSliceH, uint8_t* const dst[], const int dstStride[]);
using Tsws_freeContext = void (*)(void* c);

class TSwscaleLibrary {
 public:
  static constexpr const char* kSoname = "libswscale.so.6";

  // Opens file and looks its entry points up; a library without all three
  // (or without av_get_pix_fmt in its libavutil) is closed again. False with
  // the reason in Error().
  bool Load(const std::string& file = kSoname);
  void Unload();
  bool Loaded() const { return sws_getContext != nullptr; }
  const std::string& Error() const { return error_; }
  const TModule& Module() const { return module_; }

  // The loaded FFmpeg's number of the pixel format called name ("yuv420p"),
  // -1 (its AV_PIX_FMT_NONE) when it has none or nothing is loaded.
  int32_t PixelFormatByName(const char* name) const;

  Tsws_getContext sws_getContext = nullptr;
  Tsws_scale sws_scale = nullptr;
  Tsws_freeContext sws_freeContext = nullptr;

 private:
  TModule module_;
  int (*av_get_pix_fmt_)(const char* name) = nullptr;
  std::string error_;
};

}  // namespace qel
