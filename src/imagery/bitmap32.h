#pragma once
// TBitmap32: the library's 32-bit bitmap, what the picture classes draw into
// and read from (the stand-in for Graphics32's bitmap): width x height pixels
// of bytes B, G, R, A in one 64-byte aligned block, rows of exactly 4 x width
// bytes one after the other, top row first, with a master alpha and a draw
// mode that say how the bitmap is to be blended.
//
// SaveToStream and SaveToFile write a BMP file that keeps the alpha bytes: a
// version 4 header with bit fields for R, G, B and A, rows bottom-up (the
// layout other BMP readers expect).
//
// Thread rules: a bitmap is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/stream.h"

namespace qel {

enum TDrawMode : uint8_t {
  dmOpaque,       // drawn as it is, alpha ignored
  dmBlend,        // per-pixel alpha combined with the master alpha
  dmTransparent,  // the master alpha alone
  dmCustom,       // a blend of the caller's own
};

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;

  // A new size; the pixels become transparent black. False, with an empty
  // bitmap, for a negative size or one whose block would exceed 2 GiB or
  // cannot be had.
  bool SetSize(int32_t w, int32_t h);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // The pixel memory (null while empty) and one row of it.
  uint8_t* Bits() { return bits_.get(); }
  const uint8_t* Bits() const { return bits_.get(); }
  uint8_t* ScanLine(int32_t y) { return bits_.get() + int64_t{y} * Stride(); }
  const uint8_t* ScanLine(int32_t y) const { return bits_.get() + int64_t{y} * Stride(); }
  int32_t Stride() const { return 4 * width_; }

  uint8_t MasterAlpha = 255;
  TDrawMode DrawMode = dmOpaque;

  // The BMP file of the bitmap at S's position. False when S takes fewer
  // bytes than it is given.
  bool SaveToStream(TStream& S) const;
  // The same into a new or replaced file; false when it cannot be written.
  bool SaveToFile(const std::string& path) const;

 private:
  struct TFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, TFree> bits_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qel
