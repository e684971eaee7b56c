#include "imagery/pixel_format.h"

namespace qel {

EPixelFormat PixelFormatFromFFmpeg(int32_t n) {
  switch (n) {
    case 35:  // FFmpeg's YUVA420P: the alpha plane stays a plane of its own here
      return PFMT_YUV420P;
    case 82:  // FFmpeg's GBRP (see pixel_format_table.h)
      return PFMT_GBRP;
    case 62:  // RGB444 and BGR444 mean the 4:4:4:4 formats only in this table
    case 63:
    case 64:
    case 65:
    case -1:
      return PFMT_NONE;
    default:
      break;
  }
  for (int32_t f = 1; f < kPixelFormatCount; ++f)
    if (PixelFormatTable[f].ff_pixfmt == n) return static_cast<EPixelFormat>(f);
  return PFMT_NONE;
}

}  // namespace qel
