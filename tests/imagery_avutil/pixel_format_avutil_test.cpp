// The pixel-format table against FFmpeg's own descriptions of the same
// formats in Debian's libavutil (av_pix_fmt_desc_get): planes, chroma
// shifts, component depths and places, byte order and kind, for every row
// whose FFmpeg number names a format that libavutil knows. Numbers become
// formats through their names (tests/data/ffmpeg_pixel_format_names.csv),
// since a loaded FFmpeg numbers its formats otherwise; a wrong number in the
// table thus meets the description of another format.
//
// Our headers come first: libavutil's macros would rename our declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "imagery/pixel_format.h"
#include "imagery_avutil/avutil_pictures.h"

namespace qel {
namespace {

using test::AvFormatOf;

bool IsDeepPlanarYuv(EPixelFormat f) { return f >= PFMT_YUV420P9BE && f <= PFMT_YUV444P16LE; }

// The 16-bit RGB formats with spare bits (5-5-5 and 4-4-4): the table
// counts the spare field as an alpha component, which FFmpeg calls padding.
bool HasSpareField(const AVPixFmtDescriptor* d) {
  return d->comp[0].step == 2 && d->nb_components == 3 && (d->flags & AV_PIX_FMT_FLAG_RGB) &&
         av_get_bits_per_pixel(d) < 16;
}

// The top bit of a component's field in the value of its 16-bit or smaller
// unit. libavutil reads a field as (16-bit word at byte `offset`, in the
// format's byte order) >> shift, so a word that starts one byte into the
// unit moves the field by 8 bits.
int TopBit(const AVPixFmtDescriptor* d, const AVComponentDescriptor& comp) {
  const bool be = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
  return comp.shift + comp.depth - 1 + 8 * (be ? -comp.offset : comp.offset);
}

// The place of a field inside its unit as the table counts it: from the
// unit's most significant bit as the bytes lie in memory (so a big-endian
// unit is read with its bytes exchanged), for the field's top bit.
int FieldPosition(const AVPixFmtDescriptor* d, int top_bit) {
  const int unit = d->comp[0].step == 2 ? 16 : av_get_bits_per_pixel(d);
  const bool be = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
  return unit - 1 - (be ? top_bit ^ 8 : top_bit);
}

TEST(PixelFormatAvutil, EveryRowThatFFmpegKnowsMatchesItsDescription) {
  const std::map<long, std::string>& names = test::FFmpegPixelFormatNames();
  std::set<std::string> unknown;
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const TPixelFormatInformation& fi = PixelFormatTable[f];
    const EPixelFormat pf = static_cast<EPixelFormat>(f);
    // GBRP carries no number of its own: it is FFmpeg's GBRP with other planes.
    const long number = pf == PFMT_GBRP ? 82 : fi.ff_pixfmt;
    const auto name = names.find(number);
    const AVPixelFormat av = name == names.end() ? AV_PIX_FMT_NONE : AvFormatOf(name->second);
    if (av == AV_PIX_FMT_NONE) {
      unknown.insert(fi.name);
      continue;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av);
    SCOPED_TRACE(std::string(fi.name) + " as " + d->name);
    const uint64_t flags = d->flags;

    // Kind, colour space and byte order.
    const EPixelType type = (flags & AV_PIX_FMT_FLAG_HWACCEL)  ? PT_HW
                            : (flags & AV_PIX_FMT_FLAG_PAL)    ? PT_PALETTE
                            : (flags & AV_PIX_FMT_FLAG_PLANAR) ? PT_PLANAR
                                                               : PT_PACKED;
    EXPECT_EQ(fi.pixel_type, type);
    EXPECT_EQ(fi.be, (flags & AV_PIX_FMT_FLAG_BE) != 0);
    if (type == PT_HW) {
      EXPECT_EQ(fi.color_space, CS_NONE);
      EXPECT_EQ(fi.bpp, 0);
      continue;
    }
    const bool rgb = (flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
    const bool gray = !rgb && d->nb_components <= 2;
    // Full range by the "j" of the name; the deep planar rows are full range
    // too (the converters treat them so), though FFmpeg's are studio range.
    const bool full = std::string(d->name).rfind("yuvj", 0) == 0 || IsDeepPlanarYuv(pf);
    EXPECT_EQ(fi.color_space, rgb ? CS_RGB : gray ? CS_GRAY : full ? CS_YUVJ : CS_YUV);

    // Planes (a palette is a plane of its own here) and chroma shifts.
    EXPECT_EQ(fi.nb_planes, av_pix_fmt_count_planes(av) + (type == PT_PALETTE ? 1 : 0));
    EXPECT_EQ(fi.x_chroma_shift, d->log2_chroma_w);
    EXPECT_EQ(fi.y_chroma_shift, d->log2_chroma_h);

    // Components and their depth; a palette entry counts its four bytes.
    int depth = 0;
    for (int c = 0; c < d->nb_components; ++c) depth = std::max(depth, d->comp[c].depth);
    EXPECT_EQ(fi.cbits, depth);
    const int channels = type == PT_PALETTE ? 4 : d->nb_components + (HasSpareField(d) ? 1 : 0);
    EXPECT_EQ(fi.nb_channels, channels);
    // Pixels smaller than a byte are FFmpeg's bit-stream formats; the deep
    // rows are its planar YUV formats of more than 8 bits.
    EXPECT_EQ(fi.sub_byte, (flags & AV_PIX_FMT_FLAG_BITSTREAM) != 0);
    EXPECT_EQ(fi.deep, type == PT_PLANAR && !rgb && !gray && depth > 8);
    if (type == PT_PACKED) {
      EXPECT_EQ(fi.cpos[3] != 255, (flags & AV_PIX_FMT_FLAG_ALPHA) || HasSpareField(d));
    }

    // Bits per pixel: the storage of a packed pixel; for planar formats the
    // significant bits averaged over the planes, rounded up.
    if (type == PT_PLANAR) {
      const int per_block = 1 << (d->log2_chroma_w + d->log2_chroma_h);
      EXPECT_EQ(fi.bpp, (depth * (per_block + 2) + per_block - 1) / per_block);
    } else {
      EXPECT_EQ(fi.bpp, av_get_padded_bits_per_pixel(d));
    }

    // Where each component lies. Our order is R, G, B, A for RGB (FFmpeg's
    // too); Y, Cb, Cr, A for planar YUV and Y, Cr, Cb for packed YUV (FFmpeg:
    // Y, Cb, Cr); Y, A for gray.
    int ours[4] = {0, 1, 2, 3};
    if (!rgb && !gray && type == PT_PACKED) ours[1] = 2, ours[2] = 1;
    if (gray) ours[1] = 3;
    if (type == PT_PALETTE) {
      EXPECT_EQ(fi.cpos[0], 0);  // the indices in plane 0
      EXPECT_EQ(fi.cpos[1], 1);  // the palette in plane 1
      continue;
    }
    for (int c = 0; c < d->nb_components; ++c) {
      const AVComponentDescriptor& comp = d->comp[c];
      SCOPED_TRACE(testing::Message() << "component " << c);
      const uint8_t pos = fi.cpos[ours[c]];
      if (type == PT_PLANAR) {
        // GBRP: our planes 0, 1, 2 hold B, G, R, FFmpeg's G, B, R.
        EXPECT_EQ(pos, pf != PFMT_GBRP || comp.plane == 2 ? comp.plane : 1 - comp.plane);
      } else if (flags & AV_PIX_FMT_FLAG_BITSTREAM) {
        EXPECT_EQ(pos, comp.offset);  // bit offsets in the stream
      } else if (comp.depth % 8 == 0 && comp.shift == 0) {
        EXPECT_EQ(pos, comp.offset * 8);  // whole bytes: offset from the first byte
      } else if (pf == PFMT_RGB555BE || pf == PFMT_BGR555BE) {
        // The published table places red (or blue) of these two rows one
        // bit further than FFmpeg's layout does; the converters read their
        // own layouts (rgb_layout.h), not these positions.
        const int top = TopBit(d, comp);
        EXPECT_EQ(pos, FieldPosition(d, top) + (top == 14 ? 1 : 0));
      } else {
        EXPECT_EQ(pos, FieldPosition(d, TopBit(d, comp)));
      }
    }
    if (HasSpareField(d)) {
      // The spare bits are the top of the unit.
      const int spare = FieldPosition(d, 15);
      EXPECT_EQ(fi.cpos[3], pf == PFMT_RGB555BE || pf == PFMT_BGR555BE ? spare + 1 : spare);
    }
  }
  // The rows FFmpeg has no number for (or, for GBRP, no plane order of).
  EXPECT_EQ(unknown, (std::set<std::string>{"AYUV", "YUVJ411P", "YUVJ422P16BE", "YUVJ422P16LE", "YUVJ411P16BE",
                                            "YUVJ411P16LE", "ARGB64BE", "ARGB64LE", "RGBPAL2", "RGBPAL4", "YUVPAL2",
                                            "YUVPAL4", "YUVPAL8", "Hardware Surface"}));
}

// The inverse lookup through FFmpeg's names: every format of the number
// list that libavutil knows and the lookup maps to a row is one that row can
// hold: the same chroma shifts, component depth and byte order (FFmpeg's
// YUVA420P becomes YUV420P, its alpha plane aside).
TEST(PixelFormatAvutil, TheInverseLookupGivesRowsOfTheSameLayout) {
  std::set<std::string> mapped;
  for (const auto& [number, name] : test::FFmpegPixelFormatNames()) {
    const EPixelFormat f = PixelFormatFromFFmpeg(static_cast<int32_t>(number));
    const AVPixelFormat av = AvFormatOf(name);
    if (f == PFMT_NONE || av == AV_PIX_FMT_NONE) continue;
    mapped.insert(name);
    if (f == PFMT_DXVA2_VLD) continue;  // a surface: no pixels to describe
    const TPixelFormatInformation& fi = PixelFormatTable[f];
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av);
    SCOPED_TRACE(name + " -> " + fi.name);
    EXPECT_EQ(fi.x_chroma_shift, d->log2_chroma_w);
    EXPECT_EQ(fi.y_chroma_shift, d->log2_chroma_h);
    EXPECT_EQ(fi.be, (d->flags & AV_PIX_FMT_FLAG_BE) != 0);
    int depth = 0;
    for (int c = 0; c < d->nb_components; ++c) depth = std::max(depth, d->comp[c].depth);
    EXPECT_EQ(fi.cbits, depth);
  }
  for (const char* name : {"yuva420p", "gbrp", "bgr24", "pal8", "dxva2_vld"}) EXPECT_TRUE(mapped.count(name)) << name;
}

}  // namespace
}  // namespace qel
