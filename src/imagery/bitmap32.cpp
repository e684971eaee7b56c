/*
 * Owns a bitmap's pixel block and writes it out as a 32-bit BMP. SetSize drops the old block first
 * and sets width and height only once the new one exists, and saving takes its sizes from those
 * two fields. SaveToFile builds the whole file in memory through SaveToStream before it touches
 * the disk.
 */
#include "imagery/bitmap32.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "imagery/row/fill.h"
#include "rtl/byte_order.h"
#include "rtl/memory_stream.h"

namespace qel {

namespace {

constexpr int32_t kFileHeader = 14;
constexpr int32_t kInfoHeader = 108;  // BITMAPV4HEADER
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kSRGB = 0x73524742;  // 'sRGB'

}  // namespace

// The block comes from posix_memalign, so it must go back through free, not delete.
void TBitmap32::TFree::operator()(uint8_t* p) const { std::free(p); }

bool TBitmap32::SetSize(int32_t w, int32_t h) {
  bits_.reset();
  width_ = height_ = 0;
  const int64_t bytes = int64_t{4} * w * h;
  // The signs need their own test: -2 x -3 multiplies to a positive 24 bytes.
  if (w < 0 || h < 0 || bytes > std::numeric_limits<int32_t>::max()) return false;
  // A zero side succeeds but leaves both sides 0, so 0 x 5 reads back as 0 x 0.
  if (bytes == 0) return w >= 0 && h >= 0;
  void* p = nullptr;
  if (posix_memalign(&p, 64, static_cast<size_t>(bytes)) != 0) return false;
  fast_fill::FillZeroProc(p, static_cast<size_t>(bytes));
  bits_.reset(static_cast<uint8_t*>(p));
  width_ = w;
  height_ = h;
  return true;
}

bool TBitmap32::SaveToStream(TStream& S) const {
  const uint32_t image = static_cast<uint32_t>(Stride()) * static_cast<uint32_t>(height_);
  uint8_t h[kFileHeader + kInfoHeader] = {};
  h[0] = 'B', h[1] = 'M';
  // For 2 x 2 pixels this is 14 + 108 + 16 = 138, with the pixels starting at byte 122.
  StoreLE32(h + 2, kFileHeader + kInfoHeader + image);
  StoreLE32(h + 10, kFileHeader + kInfoHeader);
  uint8_t* i = h + kFileHeader;
  StoreLE32(i + 0, kInfoHeader);
  StoreLE32(i + 4, static_cast<uint32_t>(width_));
  StoreLE32(i + 8, static_cast<uint32_t>(height_));  // positive: bottom-up rows
  StoreLE16(i + 12, 1);                              // planes
  StoreLE16(i + 14, 32);                             // bits per pixel
  StoreLE32(i + 16, kBitFields);
  StoreLE32(i + 20, image);
  StoreLE32(i + 24, 2835);  // 72 dots per inch
  StoreLE32(i + 28, 2835);
  StoreLE32(i + 40, 0x00FF0000);  // red mask
  StoreLE32(i + 44, 0x0000FF00);  // green
  StoreLE32(i + 48, 0x000000FF);  // blue
  StoreLE32(i + 52, 0xFF000000);  // alpha
  StoreLE32(i + 56, kSRGB);
  if (S.Write(h, sizeof h) != static_cast<int32_t>(sizeof h)) return false;
  for (int32_t y = height_ - 1; y >= 0; --y)
    if (S.Write(ScanLine(y), Stride()) != Stride()) return false;
  return true;
}

bool TBitmap32::SaveToFile(const std::string& path) const {
  TMemoryStream m;
  if (!SaveToStream(m)) return false;
  try {
    m.SaveToFile(path);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace qel
