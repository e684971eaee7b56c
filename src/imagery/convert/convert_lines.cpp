/*
 * Maps a pixel format to the way its YUV samples lie in memory, and holds the two ordered-dither
 * matrices.
 */
#include "imagery/convert/convert_lines.h"

namespace qel::convert {

TYuvLayout YuvLayoutOf(EPixelFormat f) {
  // The three-plane 8-bit rows are the ones the resampler scales as such.
  if (PixelFormatInfo(f).resample_group == RG_PLANAR8) return TYuvLayout::Planar8;
  // Formats of the planar 8-bit group have already returned, so they need no case. A format
  // without a case yields None.
  switch (f) {
    case PFMT_YUV420P10LE:
    case PFMT_YUV422P10LE:
      return TYuvLayout::Planar10;
    case PFMT_NV12:
      return TYuvLayout::NV12;
    case PFMT_NV21:
      return TYuvLayout::NV21;
    case PFMT_YUYV422:
      return TYuvLayout::YUYV;
    case PFMT_UYVY422:
      return TYuvLayout::UYVY;
    case PFMT_UYYVYY411:
      return TYuvLayout::UYYVYY411;
    case PFMT_AYUV:
      return TYuvLayout::AYUV;
    default:
      return TYuvLayout::None;
  }
}

// Each value from 0 to 31 occurs twice, once in the upper four rows and once in the lower four.
const uint8_t kDither32[8][8] = {
    {17, 9, 23, 15, 16, 8, 22, 14},   {5, 29, 3, 27, 4, 28, 2, 26},   {21, 13, 19, 11, 20, 12, 18, 10},
    {0, 24, 6, 30, 1, 25, 7, 31},     {16, 8, 22, 14, 17, 9, 23, 15}, {4, 28, 2, 26, 5, 29, 3, 27},
    {20, 12, 18, 10, 21, 13, 19, 11}, {1, 25, 7, 31, 0, 24, 6, 30},
};

// Values run from 0 to 72; with 64 cells, some levels, such as 12, do not occur.
const uint8_t kDither73[8][8] = {
    {0, 55, 14, 68, 3, 58, 17, 72},   {37, 18, 50, 32, 40, 22, 54, 35}, {9, 64, 5, 59, 13, 67, 8, 63},
    {46, 27, 41, 23, 49, 31, 44, 26}, {2, 57, 16, 71, 1, 56, 15, 70},   {39, 21, 52, 34, 38, 19, 51, 33},
    {11, 66, 7, 62, 10, 65, 6, 60},   {48, 30, 43, 25, 47, 29, 42, 24},
};

}  // namespace qel::convert
