#pragma once
// Pixel formats: EPixelFormat names the memory layout of every picture, and
// PixelFormatTable describes each format in one row (pixel_format_table.h).
// Imaging code decides by the columns of this table, not by lists of formats.
//
// Columns of a row:
//   name, desc      the short name shown in messages ("%dx%d - %s") and a
//                   one-line description
//   ff_pixfmt       the FFmpeg number of the format, -1 when there is none
//   bpp             bits per pixel; subsampled planar formats give the average
//                   over all planes, rounded up (14 for 4:2:0 at 9 bits)
//   nb_channels     components: 1 gray, 2 gray + alpha, 3 colour, 4 colour +
//                   alpha; palette rows count the 4 bytes of an entry
//   nb_planes       planes holding the pixels, a separate alpha plane aside
//   cbits           significant bits per component; a planar sample takes
//                   cbits rounded up to whole bytes (SampleBytes)
//   cpos            where each component lies, 255 when absent: R, G, B, A
//                   for RGB and palette rows, Y, Cb, Cr, A for planar YUV
//                   (the packed YUV rows give Y, Cr, Cb), Y and A for gray.
//                   Planar and palette rows give plane indices (NV12/NV21
//                   keep both chroma components in plane 1); packed rows give
//                   bit offsets: from the first byte for whole-byte formats,
//                   from the most significant bit of the 16-bit or smaller
//                   unit as the bytes lie in memory for the others
//   x/y_chroma_shift  log2 of the chroma subsampling
//   color_space, pixel_type, be (multi-byte samples big-endian)
//   resample_group  the line routines the resampler scales the format with
//                   (EResampleGroup); RG_NONE for the formats it refuses
//   deep            one of the nine-, ten- and sixteen-bit planar YUV rows
//                   (YUV420P9BE to YUV444P16LE): 16-bit samples of cbits
//                   significant bits, full range
//   sub_byte        packed pixels of fewer than 8 bits (1 or 4), several to
//                   a byte, so that a column may start inside a byte
//
// The nine-, ten- and sixteen-bit YUV rows carry CS_YUVJ (full range), which
// the converters follow. PFMT_PAL2 and PFMT_PAL4 store one index per byte
// (they are not sub_byte).
//
// Thread rules: constant data and pure functions.
#include <cstdint>

#include "imagery/pixel_format_table.h"

namespace qel {

enum EPixelFormat : int32_t {
#define QEL_PF_ENUM(e, ...) e,
  QEL_PIXEL_FORMATS(QEL_PF_ENUM)
#undef QEL_PF_ENUM
};

enum EColorSpace : int32_t {
  CS_RGB = 0,
  CS_GRAY = 1,
  CS_YUV = 2,   // studio range
  CS_YUVJ = 3,  // full range
  CS_NONE = 4,  // hardware surfaces
};

enum EPixelType : int32_t {
  PT_PLANAR = 0,   // one plane per component
  PT_PACKED = 1,   // all components interleaved in plane 0
  PT_PALETTE = 2,  // indices in plane 0, 4-byte palette entries in plane 1
  PT_HW = 3,       // a hardware surface; no pixel memory of its own
};

// The groups of formats the resampler scales with the same line routines.
enum EResampleGroup : uint8_t {
  RG_NONE = 0,      // not scaled: "rescale of %s not implemented"
  RG_PLANAR8 = 1,   // planar YUV, 8-bit samples, three planes
  RG_PLANAR16 = 2,  // planar YUV 4:2:0, 9 to 16 bits in 16-bit samples
  RG_PACKED32 = 3,  // packed, four bytes a pixel (YUV 4:2:2 pairs, AYUV, RGB)
  RG_PACKED24 = 4,  // packed RGB, three bytes a pixel
  RG_RGB15 = 5,     // packed 15-bit RGB, little-endian
};

struct TPixelFormatInformation {
  const char* name;
  const char* desc;
  int32_t ff_pixfmt;
  uint8_t bpp;
  uint8_t nb_channels;
  uint8_t nb_planes;
  uint8_t cbits;
  uint8_t cpos[4];
  uint8_t x_chroma_shift;
  uint8_t y_chroma_shift;
  EColorSpace color_space;
  EPixelType pixel_type;
  bool be;
  EResampleGroup resample_group;
  bool deep;
  bool sub_byte;
};
using PPixelFormatInformation = const TPixelFormatInformation*;

inline constexpr int32_t kPixelFormatCount = 0
#define QEL_PF_COUNT(...) +1
    QEL_PIXEL_FORMATS(QEL_PF_COUNT)
#undef QEL_PF_COUNT
    ;

inline constexpr TPixelFormatInformation PixelFormatTable[kPixelFormatCount] = {
#define QEL_PF_ROW(e, name, desc, ff, bpp, ch, pl, cb, p0, p1, p2, p3, xs, ys, cs, pt, be, rg, deep, sub) \
  {name, desc, ff, bpp, ch, pl, cb, {p0, p1, p2, p3}, xs, ys, cs, pt, be != 0, rg, deep != 0, sub != 0},
    QEL_PIXEL_FORMATS(QEL_PF_ROW)
#undef QEL_PF_ROW
};

// Whether value names a row of the table.
constexpr bool IsPixelFormat(int32_t value) { return value >= 0 && value < kPixelFormatCount; }

// The row of f; the all-zero PFMT_NONE row for a value outside the table (a
// record read from outside may carry any number).
constexpr const TPixelFormatInformation& PixelFormatInfo(EPixelFormat f) {
  return PixelFormatTable[IsPixelFormat(f) ? f : PFMT_NONE];
}

constexpr const char* PixelFormatName(EPixelFormat f) { return PixelFormatInfo(f).name; }

// Bytes of one planar sample or palette index: cbits rounded up to bytes.
constexpr int32_t SampleBytes(const TPixelFormatInformation& info) { return (info.cbits + 7) / 8; }

// Bytes holding `pixels` packed pixels of bpp bits, the last byte counted
// whole (1- and 4-bit formats).
constexpr int64_t PackedRowBytes(int64_t pixels, int32_t bpp) { return (pixels * bpp + 7) / 8; }

// The format whose ff_pixfmt is n. FFmpeg's YUVA420P (35) gives PFMT_YUV420P
// and its GBRP (82) PFMT_GBRP; the RGB444 and BGR444 numbers (62 to 65), -1
// and numbers no row carries give PFMT_NONE.
EPixelFormat PixelFormatFromFFmpeg(int32_t n);

}  // namespace qel
