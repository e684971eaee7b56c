#pragma once
// The pixel-format information table, one row per EPixelFormat value in
// value order:
//   X(enumerator, name, description, FFmpeg number, bits per pixel, channels,
//     planes, bits per component, position of component 0..3, horizontal and
//     vertical chroma shift, colour space, pixel type, big-endian,
//     resample group, deep, sub-byte)
// Positions are plane indices for planar and palette rows, bit offsets for
// packed rows, 255 for an absent component (pixel_format.h says more). The
// texts are shown to users as they stand, spacing included. The last three
// columns say how the library's own code treats a format: which line
// routines the resampler scales it with, whether it is one of the nine-,
// ten- and sixteen-bit planar YUV rows, and whether its pixels are smaller
// than a byte; a new format is one new row.
//
// PFMT_GBRP carries no FFmpeg number: its planes hold B, G, R where FFmpeg's
// GBRP holds G, B, R, so it must never be handed to FFmpeg's scaler as GBRP.
// The inverse lookup still maps FFmpeg's GBRP (82) to it.

// clang-format off
#define QEL_PIXEL_FORMATS(X) \
  X(PFMT_NONE, "NONE", "undefined pixel format", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, CS_RGB, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_YUV420P, "YUV420P", "planar YUV[A] 4:2:0, 12bpp, 1 Cr & Cb sample per 2x2 Y samples", 0, 12, 3, 3, 8, 0, 1, 2, 3, 1, 1, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUV422P, "YUV422P", "planar YUV[A] 4:2:2, 16bpp, 1 Cr & Cb sample per 2x1 Y samples", 4, 16, 3, 3, 8, 0, 1, 2, 3, 1, 0, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUV444P, "YUV444P", "planar YUV[A] 4:4:4, 24bpp, 1 Cr & Cb sample per 1x1 Y sample", 5, 24, 3, 3, 8, 0, 1, 2, 3, 0, 0, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUV410P, "YUV410P", "planar YUV[A] 4:1:0, 9bpp, 1 Cr & Cb sample per 4x4 Y samples", 6, 9, 3, 3, 8, 0, 1, 2, 3, 2, 2, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUV411P, "YUV411P", "planar YUV[A] 4:1:1, 12bpp, 1 Cr & Cb sample per 4x1 Y samples", 7, 12, 3, 3, 8, 0, 1, 2, 3, 2, 0, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUV440P, "YUV440P", "planar YUV[A] 4:4:0, 16bpp, 1 Cr & Cb sample per 1x2 Y samples", 33, 16, 3, 3, 8, 0, 1, 2, 3, 0, 1, CS_YUV, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_NV12, "NV12P", "planar YUV[A] 4:2:0, 12bpp, 1 plane for Y and 1 for UV", 25, 12, 3, 2, 8, 0, 1, 1, 3, 1, 1, CS_YUV, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_NV21, "NV21P", "planar YUV[A] 4:2:0, 12bpp, 1 plane for Y and 1 for VU", 26, 12, 3, 2, 8, 0, 1, 1, 3, 1, 1, CS_YUV, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_YUYV422, "YUYV422", "packed YUV 4:2:2, 16bpp, Y0 Cb Y1 Cr", 1, 16, 3, 1, 8, 0, 24, 8, 255, 1, 0, CS_YUV, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_UYVY422, "UYVY422", "packed YUV 4:2:2, 16bpp, Cb Y0 Cr Y1", 17, 16, 3, 1, 8, 8, 16, 0, 255, 1, 0, CS_YUV, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_UYYVYY411, "UYYVYY411", "packed YUV 4:1:1, 12bpp, Cb Y0 Y1 Cr Y2 Y3,", 18, 12, 3, 1, 8, 8, 24, 0, 255, 2, 0, CS_YUV, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_AYUV, "AYUV", "packed AYUV 4:4:4,   32bpp, AA Y0 Cb Cr", -1, 32, 4, 1, 8, 8, 24, 16, 0, 0, 0, CS_YUV, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_YUV420P9BE, "YUV420P9BE", "planar YUV[A] 4:2:0, 13.5bpp, (1 Cr & Cb sample per 2x2 Y samples), Big-endian", 69, 14, 3, 3, 9, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 1, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV420P9LE, "YUV420P9LE", "planar YUV[A] 4:2:0, 13.5bpp, (1 Cr & Cb sample per 2x2 Y samples), little-endian", 70, 14, 3, 3, 9, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV420P10BE, "YUV420P10BE", "planar YUV[A] 4:2:0, 15bpp, (1 Cr & Cb sample per 2x2 Y samples), Big-endian", 71, 15, 3, 3, 10, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 1, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV420P10LE, "YUV420P10LE", "planar YUV[A] 4:2:0, 15bpp, (1 Cr & Cb sample per 2x2 Y samples), little-endian", 72, 15, 3, 3, 10, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV420P16BE, "YUV420P16BE", "planar YUV[A] 4:2:0, 24bpp, (1 Cr & Cb sample per 2x2 Y samples), Big-endian", 55, 24, 3, 3, 16, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 1, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV420P16LE, "YUV420P16LE", "planar YUV[A] 4:2:0, 24bpp, (1 Cr & Cb sample per 2x2 Y samples), little-endian", 54, 24, 3, 3, 16, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR16, 1, 0) \
  X(PFMT_YUV422P9BE, "YUV422P9BE", "planar YUV[A] 4:2:2, 18bpp, (1 Cr & Cb sample per 2x1 Y samples), Big-endian", 79, 18, 3, 3, 9, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV422P9LE, "YUV422P9LE", "planar YUV[A] 4:2:2, 18bpp, (1 Cr & Cb sample per 2x1 Y samples), little-endian", 80, 18, 3, 3, 9, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUV422P10BE, "YUV422P10BE", "planar YUV[A] 4:2:2, 20bpp, (1 Cr & Cb sample per 2x1 Y samples), Big-endian", 73, 20, 3, 3, 10, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV422P10LE, "YUV422P10LE", "planar YUV[A] 4:2:2, 20bpp, (1 Cr & Cb sample per 2x1 Y samples), little-endian", 74, 20, 3, 3, 10, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUV422P16BE, "YUV422P16BE", "planar YUV[A] 4:2:2, 32bpp, (1 Cr & Cb sample per 2x1 Y samples), Big-endian", 57, 32, 3, 3, 16, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV422P16LE, "YUV422P16LE", "planar YUV[A] 4:2:2, 32bpp, (1 Cr & Cb sample per 2x1 Y samples), little-endian", 56, 32, 3, 3, 16, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUV444P9BE, "YUV444P9BE", "planar YUV[A] 4:4:4, 27bpp, (1 Cr & Cb sample per 1x1 Y sample), Big-endian", 75, 27, 3, 3, 9, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV444P9LE, "YUV444P9LE", "planar YUV[A] 4:4:4, 27bpp, (1 Cr & Cb sample per 1x1 Y sample), little-endian", 76, 27, 3, 3, 9, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUV444P10BE, "YUV444P10BE", "planar YUV[A] 4:4:4, 30bpp, (1 Cr & Cb sample per 1x1 Y sample), Big-endian", 77, 30, 3, 3, 10, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV444P10LE, "YUV444P10LE", "planar YUV[A] 4:4:4, 30bpp, (1 Cr & Cb sample per 1x1 Y sample), little-endian", 78, 30, 3, 3, 10, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUV444P16BE, "YUV444P16BE", "planar YUV[A] 4:4:4, 48bpp, (1 Cr & Cb sample per 1x1 Y samples), Big-endian", 59, 48, 3, 3, 16, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 1, 0) \
  X(PFMT_YUV444P16LE, "YUV444P16LE", "planar YUV[A] 4:4:4, 48bpp, (1 Cr & Cb sample per 1x1 Y samples), little-endian", 58, 48, 3, 3, 16, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 1, 0) \
  X(PFMT_YUVJ420P, "YUVJ420P", "planar YUV[A] 4:2:0, 12bpp, full scale (JPEG), 1 U & V sample per 2x2 Y samples", 12, 12, 3, 3, 8, 0, 1, 2, 3, 1, 1, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUVJ422P, "YUVJ422P", "planar YUV[A] 4:2:2, 16bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y samples", 13, 16, 3, 3, 8, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUVJ444P, "YUVJ444P", "planar YUV[A] 4:4:4, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 1x1 Y sample", 14, 24, 3, 3, 8, 0, 1, 2, 3, 0, 0, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUVJ411P, "YUVJ411P", "planar YUV[A] 4:1:1, 12bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y samples", -1, 12, 3, 3, 8, 0, 1, 2, 3, 2, 0, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUVJ440P, "YUVJ440P", "planar YUV[A] 4:4:0, 16bpp, full scale (JPEG), 1 Cr & Cb sample per 1x2 Y samples", 34, 16, 3, 3, 8, 0, 1, 2, 3, 0, 1, CS_YUVJ, PT_PLANAR, 0, RG_PLANAR8, 0, 0) \
  X(PFMT_YUVJ422P16BE, "YUVJ422P16BE", "planar YUV[A] 4:2:2, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y samples, Big-endian", -1, 24, 3, 3, 16, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 0, 0) \
  X(PFMT_YUVJ422P16LE, "YUVJ422P16LE", "planar YUV[A] 4:2:2, 24bpp, full scale (JPEG), 1 Cr & Cb sample per 2x1 Y samples, Little-endian", -1, 24, 3, 3, 16, 0, 1, 2, 3, 1, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_YUVJ411P16BE, "YUVJ411P16BE", "planar YUV[A] 4:1:1, 20bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y samples, Big-endian", -1, 20, 3, 3, 16, 0, 1, 2, 3, 2, 0, CS_YUVJ, PT_PLANAR, 1, RG_NONE, 0, 0) \
  X(PFMT_YUVJ411P16LE, "YUVJ411P16LE", "planar YUV[A] 4:1:1, 20bpp, full scale (JPEG), 1 Cr & Cb sample per 4x1 Y samples, Little-endian", -1, 20, 3, 3, 16, 0, 1, 2, 3, 2, 0, CS_YUVJ, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_RGB4, "RGB4", "packed RGB 1:2:1,  4bpp, (msb)1R 2G 1B(lsb)", 23, 4, 3, 1, 2, 0, 1, 3, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 1) \
  X(PFMT_BGR4, "BGR4", "packed RGB 1:2:1,  4bpp, (msb)1B 2G 1R(lsb)", 20, 4, 3, 1, 2, 3, 1, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 1) \
  X(PFMT_RGB4_BYTE, "RGB4 BYTE", "packed RGB 1:2:1,  8bpp, (msb)1R 2G 1B(lsb)", 24, 8, 3, 1, 2, 0, 1, 3, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_BGR4_BYTE, "BGR4 BYTE", "packed RGB 1:2:1,  8bpp, (msb)1B 2G 1R(lsb)", 21, 8, 3, 1, 2, 3, 1, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_RGB8, "RGB8", "packed RGB 3:3:2,  8bpp, (msb)2R 3G 3B(lsb)", 22, 8, 3, 1, 3, 0, 2, 5, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_BGR8, "BGR8", "packed RGB 3:3:2,  8bpp, (msb)2B 3G 3R(lsb)", 19, 8, 3, 1, 3, 5, 2, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_RGB555BE, "RGB555BE", "packed RGB 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), big-endian, most significant bit to 0", 45, 16, 4, 1, 5, 10, 14, 3, 9, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_RGB555LE, "RGB555LE", "packed RGB 5:5:5, 16bpp, (msb)1A 5R 5G 5B(lsb), little-endian, most significant bit to 0", 46, 16, 4, 1, 5, 1, 6, 11, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_RGB15, 0, 0) \
  X(PFMT_BGR555BE, "BGR555BE", "packed BGR 5:5:5, 16bpp, (msb)1A 5B 5G 5R(lsb), big-endian, most significant bit to 1", 49, 16, 4, 1, 5, 3, 14, 10, 9, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_BGR555LE, "BGR555LE", "packed BGR 5:5:5, 16bpp, (msb)1A 5B 5G 5R(lsb), little-endian, most significant bit to 1", 50, 16, 4, 1, 5, 11, 6, 1, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_RGB15, 0, 0) \
  X(PFMT_RGB565BE, "RGB565BE", "packed RGB 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), big-endian", 43, 16, 3, 1, 6, 8, 13, 3, 255, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_RGB565LE, "RGB565LE", "packed RGB 5:6:5, 16bpp, (msb)   5R 6G 5B(lsb), little-endian", 44, 16, 3, 1, 6, 0, 5, 11, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_BGR565BE, "BGR565BE", "packed BGR 5:6:5, 16bpp, (msb)   5B 6G 5R(lsb), big-endian", 47, 16, 3, 1, 6, 3, 13, 8, 255, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_BGR565LE, "BGR565LE", "packed BGR 5:6:5, 16bpp, (msb)   5B 6G 5R(lsb), little-endian", 48, 16, 3, 1, 6, 11, 5, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_ARGB444BE, "RGB444BE", "packed RGB 4:4:4, 16bpp, (msb)4A 4R 4G 4B(lsb), big-endian, most significant bits to 0", 63, 16, 4, 1, 4, 12, 0, 4, 8, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_ARGB444LE, "RGB444LE", "packed RGB 4:4:4, 16bpp, (msb)4A 4R 4G 4B(lsb), little-endian, most significant bits to 0", 62, 16, 4, 1, 4, 4, 8, 12, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_ABGR444BE, "BGR444BE", "packed BGR 4:4:4, 16bpp, (msb)4A 4B 4G 4R(lsb), big-endian, most significant bits to 1", 65, 16, 4, 1, 4, 4, 0, 12, 8, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_ABGR444LE, "BGR444LE", "packed BGR 4:4:4, 16bpp, (msb)4A 4B 4G 4R(lsb), little-endian, most significant bits to 1", 64, 16, 4, 1, 4, 12, 8, 4, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_RGB24, "RGB24", "packed RGB 8:8:8, 24bpp, R G B  R G B ...", 2, 24, 3, 1, 8, 0, 8, 16, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED24, 0, 0) \
  X(PFMT_BGR24, "BGR24", "packed RGB 8:8:8, 24bpp, B G R  B G R ...", 3, 24, 3, 1, 8, 16, 8, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED24, 0, 0) \
  X(PFMT_GBRP, "GBRP", "planar GBR[A] 8:8:8[:8], 24bpp, 8G 8B 8R [8A]", -1, 24, 3, 3, 8, 2, 1, 0, 3, 0, 0, CS_RGB, PT_PLANAR, 0, RG_NONE, 0, 0) \
  X(PFMT_ARGB32, "ARGB32", "packed ARGB 8:8:8:8, 32bpp, A R G B  ...", 27, 32, 4, 1, 8, 8, 16, 24, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_ABGR32, "ABGR32", "packed ABGR 8:8:8:8, 32bpp, A B G R  ...", 29, 32, 4, 1, 8, 24, 16, 8, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_RGBA32, "RGBA32", "packed RGBA 8:8:8:8, 32bpp, R G B A  ...", 28, 32, 4, 1, 8, 0, 8, 16, 24, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_BGRA32, "BGRA32", "packed BGRA 8:8:8:8, 32bpp, B G R A  ...", 30, 32, 4, 1, 8, 16, 8, 0, 24, 0, 0, CS_RGB, PT_PACKED, 0, RG_PACKED32, 0, 0) \
  X(PFMT_RGB48BE, "RGB48BE", "packed RGB 16:16:16, 48bpp, 16R, 16G, 16B big-endian", 41, 48, 3, 1, 16, 0, 16, 32, 255, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_RGB48LE, "RGB48LE", "packed RGB 16:16:16, 48bpp, 16R, 16G, 16B little-endian", 42, 48, 3, 1, 16, 0, 16, 32, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_BGR48BE, "BGR48BE", "packed RGB 16:16:16, 48bpp, 16B, 16G, 16R, the 2-byte value for each R/G/B component is stored as big-endian", 67, 48, 3, 1, 16, 32, 16, 0, 255, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_BGR48LE, "BGR48LE", "packed RGB 16:16:16, 48bpp, 16B, 16G, 16R, the 2-byte value for each R/G/B component is stored as little-endian", 68, 48, 3, 1, 16, 32, 16, 0, 255, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_ARGB64BE, "ARGB64BE", "packed RGBA 16:16:16:16, 64bpp, 16A, 16R, 16G, 16B big-endian", -1, 64, 4, 1, 16, 16, 32, 48, 0, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_ARGB64LE, "ARGB64LE", "packed RGBA 16:16:16:16, 64bpp, 16A, 16R, 16G, 16B little-endian", -1, 64, 4, 1, 16, 16, 32, 48, 0, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_RGBA64BE, "RGBA64BE", "packed RGBA 16:16:16:16, 64bpp, 16R, 16G, 16B, 16A big-endian", 291, 64, 4, 1, 16, 0, 16, 32, 48, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_RGBA64LE, "RGBA64LE", "packed RGBA 16:16:16:16, 64bpp, 16R, 16G, 16B, 16A little-endian", 292, 64, 4, 1, 16, 0, 16, 32, 48, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_BGRA64BE, "BGRA64BE", "packed BGRA 16:16:16:16, 64bpp, 16B, 16G, 16R, 16A big-endian", 293, 64, 4, 1, 16, 32, 16, 0, 48, 0, 0, CS_RGB, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_BGRA64LE, "BGRA64LE", "packed BGRA 16:16:16:16, 64bpp, 16B, 16G, 16R, 16A little-endian", 294, 64, 4, 1, 16, 32, 16, 0, 48, 0, 0, CS_RGB, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_MONOWHITE, "MONOWHITE", "Y,  1bpp, 0 is white, 1 is black", 9, 1, 1, 1, 1, 0, 255, 255, 255, 0, 0, CS_GRAY, PT_PACKED, 0, RG_NONE, 0, 1) \
  X(PFMT_MONOBLACK, "MONOBLACK", "Y,  1bpp, 0 is black, 1 is white", 10, 1, 1, 1, 1, 0, 255, 255, 255, 0, 0, CS_GRAY, PT_PACKED, 0, RG_NONE, 0, 1) \
  X(PFMT_GRAY8, "GRAY8", "Y, 8bpp", 8, 8, 1, 1, 8, 0, 255, 255, 255, 0, 0, CS_GRAY, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_GRAY8A, "GRAY8A", "Y, 8 bit gray, 8 bit Alpha", 66, 16, 2, 1, 8, 0, 255, 255, 8, 0, 0, CS_GRAY, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_GRAY16BE, "GRAY16BE", "Y, 16bpp, big-endian", 31, 16, 1, 1, 16, 0, 255, 255, 255, 0, 0, CS_GRAY, PT_PACKED, 1, RG_NONE, 0, 0) \
  X(PFMT_GRAY16LE, "GRAY16LE", "Y, 16bpp, little-endian", 32, 16, 1, 1, 16, 0, 255, 255, 255, 0, 0, CS_GRAY, PT_PACKED, 0, RG_NONE, 0, 0) \
  X(PFMT_PAL2, "RGBPAL2", "byte packed 2 bits pixels, with 4 * ARGB (4 bytes) palette", -1, 8, 4, 2, 2, 0, 1, 255, 255, 0, 0, CS_RGB, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_PAL4, "RGBPAL4", "byte packed 2 bits pixels, with 16 * ARGB (4 bytes) palette", -1, 8, 4, 2, 4, 0, 1, 255, 255, 0, 0, CS_RGB, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_PAL8, "RGBPAL8", "byte pixels with 256 * ARGB (4 bytes) palette", 11, 8, 4, 2, 8, 0, 1, 255, 255, 0, 0, CS_RGB, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_YUVPAL2, "YUVPAL2", "byte packed 2 bits pixels with 4 * AVUY (4 bytes) palette", -1, 8, 4, 2, 2, 0, 1, 255, 255, 0, 0, CS_YUV, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_YUVPAL4, "YUVPAL4", "byte packed 4 bits pixels with 16 * AVUY (4 bytes) palette", -1, 8, 4, 2, 4, 0, 1, 255, 255, 0, 0, CS_YUV, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_YUVPAL8, "YUVPAL8", "byte pixels with 256 * AVUY (4 bytes) palette", -1, 8, 4, 2, 8, 0, 1, 255, 255, 0, 0, CS_YUV, PT_PALETTE, 0, RG_NONE, 0, 0) \
  X(PFMT_DXVA2_VLD, "DXVA2 Surface", "HW decoding through DXVA2, contain Direct3D Surface 9", 61, 0, 0, 1, 0, 255, 255, 255, 0, 0, 0, CS_NONE, PT_HW, 0, RG_NONE, 0, 0) \
  X(PFMT_HW, "Hardware Surface", "HW decoding", -1, 0, 0, 1, 0, 255, 255, 255, 0, 0, 0, CS_NONE, PT_HW, 0, RG_NONE, 0, 0)
// clang-format on
