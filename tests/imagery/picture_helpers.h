#pragma once
// What the picture and converter tests share: random pixels, comparisons of
// the bytes a picture holds, and guard bytes around them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "imagery/convert/color_converters.h"
#include "imagery/picture_base.h"

namespace qel::test {

// Random bytes in every row of every plane (and the palette).
inline void Randomize(TQelPictureBase& pic, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int p = 0; p < 4; ++p)
    for (int32_t y = 0; y < pic.plane_height(p); ++y)
      for (int64_t x = 0; x < pic.plane_row_bytes(p); ++x)
        pic.data[p][y * int64_t{pic.linesize[p]} + x] = static_cast<uint8_t>(rng());
  if (pic.infos().pixel_type == PT_PALETTE)
    for (int i = 0; i < 4 << pic.infos().cbits; ++i) pic.data[1][i] = static_cast<uint8_t>(rng());
}

// Whether every byte copy moves is equal in a and b.
inline bool SamePixels(const TQelPictureBase& a, const TQelPictureBase& b) {
  for (int p = 0; p < 4; ++p) {
    if (a.plane_row_bytes(p) != b.plane_row_bytes(p) || a.plane_height(p) != b.plane_height(p)) return false;
    for (int32_t y = 0; y < a.plane_height(p); ++y)
      if (std::memcmp(a.data[p] + y * int64_t{a.linesize[p]}, b.data[p] + y * int64_t{b.linesize[p]},
                      static_cast<size_t>(a.plane_row_bytes(p))) != 0)
        return false;
  }
  if (a.infos().pixel_type == PT_PALETTE &&
      std::memcmp(a.data[1], b.data[1], static_cast<size_t>(4) << a.infos().cbits) != 0)
    return false;
  return true;
}

// Sets every byte of a picture's blocks, padding included, to v.
inline void FillBlocks(TQelPictureBase& pic, uint8_t v) {
  std::memset(pic.data[0], v, static_cast<size_t>(pic.buffer_size));
  if (pic.data[3]) std::memset(pic.data[3], v, static_cast<size_t>(pic.linesize[3]) * pic.height);
}

// Whether every byte of the picture's main block (padding included) is v.
inline bool AllBytes(const TQelPictureBase& pic, uint8_t v) {
  for (int32_t i = 0; i < pic.buffer_size; ++i)
    if (pic.data[0][i] != v) return false;
  return true;
}

// A picture that frees itself: alloc'ed (aligned) on construction.
struct TScopedPicture {
  TQelPictureBase p;
  TScopedPicture(int32_t w, int32_t h, EPixelFormat f, bool alpha = false) { p.alloc(w, h, f, alpha); }
  ~TScopedPicture() { p.free(); }
  TScopedPicture(const TScopedPicture&) = delete;
  TScopedPicture& operator=(const TScopedPicture&) = delete;
};

// A converter class for AYUV -> NV12, a pair no registered class serves,
// whose Convert raises: tests register it to see faults inside conversions
// handled.
class TRaisingConverter : public TColorConverterBase {
 public:
  TRaisingConverter(EPixelFormat s, EPixelFormat d) : TColorConverterBase(s, d) {
    SetConvert([](const TQelPictureBase&, TQelPictureBase&, int32_t, int32_t) { throw std::runtime_error("raised"); });
  }
};
inline const TColorConverterClass kRaisingConverter{
    "TRaising", [](EPixelFormat s, EPixelFormat d) { return s == PFMT_AYUV && d == PFMT_NV12; },
    [](EPixelFormat s, EPixelFormat d, float, float, float, TYUVStandard) -> std::unique_ptr<TColorConverterBase> {
      return std::make_unique<TRaisingConverter>(s, d);
    }};

}  // namespace qel::test
