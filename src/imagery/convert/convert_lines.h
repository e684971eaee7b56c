#pragma once
// Helpers the converters share: the stripe bounds, row addresses and the
// ordered-dither matrices.
//
// Converters never write outside the destination or read outside the
// source: a stripe is cut to the lines both pictures have, and a line to the
// pixels both have.
#include <algorithm>
#include <cstdint>

#include "imagery/picture_base.h"

namespace qel::convert {

// The lines [First, End) of a stripe that both pictures hold, and the
// pixels per line both hold.
struct TStripe {
  int32_t First = 0;
  int32_t End = 0;
  int32_t Width = 0;

  int32_t Lines() const { return End - First; }
};

inline TStripe StripeOf(const TQelPictureBase& src, const TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) {
  TStripe s;
  const int64_t height = std::min(src.height, dst.height);
  s.First = static_cast<int32_t>(std::clamp<int64_t>(StartLine, 0, height));
  s.End = static_cast<int32_t>(std::clamp<int64_t>(int64_t{StartLine} + std::max(StripeSize, 0), s.First, height));
  s.Width = std::max(0, std::min(src.width, dst.width));
  return s;
}

// Row y of plane p (the chroma row for y >> shift is the caller's to give).
inline uint8_t* Row(const TQelPictureBase& pic, int p, int32_t y) { return pic.data[p] + int64_t{y} * pic.linesize[p]; }

// Whether f holds YUV samples (studio or full range).
inline bool IsYuvSpace(EPixelFormat f) {
  const EColorSpace cs = PixelFormatInfo(f).color_space;
  return cs == CS_YUV || cs == CS_YUVJ;
}

// The routine of a pair that a converter accepts and serves by writing
// nothing: the converter is Ready, the destination stays as it was.
inline void WriteNothing(const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) {}

// How the YUV formats the table converters read and write lay their
// samples out.
enum class TYuvLayout {
  None,
  Planar8,    // planes 0, 1, 2 at the format's shifts, 8-bit samples
  Planar10,   // the same with 16-bit little-endian samples (YUV420P10LE, YUV422P10LE)
  NV12,       // plane 1: U, V interleaved
  NV21,       // plane 1: V, U
  YUYV,       // Y0 U Y1 V
  UYVY,       // U Y0 V Y1
  UYYVYY411,  // U Y0 Y1 V Y2 Y3
  AYUV,       // V U Y A per pixel
};
TYuvLayout YuvLayoutOf(EPixelFormat f);

// The 8x8 ordered-dither matrices with 32 and 73 levels.
extern const uint8_t kDither32[8][8];
extern const uint8_t kDither73[8][8];

}  // namespace qel::convert
