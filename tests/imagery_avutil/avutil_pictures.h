#pragma once
// Our pixel formats as libavutil describes them, and pictures read and
// written component by component through libavutil (av_read_image_line2,
// av_write_image_line2), so that tests place and find samples by FFmpeg's
// layouts rather than by ours.
//
// Our headers come first: libavutil's macros would rename our declarations.
#include <map>
#include <string>
#include <vector>

#include "imagery/picture_base.h"
#include "imagery/pixel_format.h"
#include "support/data_table.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qel::test {

// FFmpeg's pixel-format names by the numbers of the generation our table
// carries (tests/data/ffmpeg_pixel_format_names.csv).
inline const std::map<long, std::string>& FFmpegPixelFormatNames() {
  static const std::map<long, std::string> names = [] {
    std::map<long, std::string> m;
    for (const auto& row : read_data_table("ffmpeg_pixel_format_names.csv")) m[row.Int("number")] = row["name"];
    return m;
  }();
  return names;
}

// The libavutil format of a name of that list; two names of the list are
// spelled otherwise by libavutil.
inline AVPixelFormat AvFormatOf(const std::string& name) {
  if (name == "monowhite") return av_get_pix_fmt("monow");
  if (name == "monoblack") return av_get_pix_fmt("monob");
  return av_get_pix_fmt(name.c_str());
}

// The description of a format whose memory layout FFmpeg shares: through
// the row's FFmpeg number, and YUVJ411P as FFmpeg's 4:1:1 (FFmpeg has no
// full-range 4:1:1). Null for the others (AYUV, GBRP's plane order, ...).
inline const AVPixFmtDescriptor* AvDescriptorOf(EPixelFormat f) {
  const int32_t number = f == PFMT_YUVJ411P ? PixelFormatInfo(PFMT_YUV411P).ff_pixfmt : PixelFormatInfo(f).ff_pixfmt;
  const auto it = FFmpegPixelFormatNames().find(number);
  if (number < 0 || it == FFmpegPixelFormatNames().end()) return nullptr;
  const AVPixelFormat av = AvFormatOf(it->second);
  return av == AV_PIX_FMT_NONE ? nullptr : av_pix_fmt_desc_get(av);
}

// Samples of component c (libavutil's numbering) on one row of that
// component's plane: count values from the row's start. libavutil ORs the
// fields into place: the row must start as zeros.
inline void WriteComponent(TQelPictureBase& p, const AVPixFmtDescriptor* d, int c, int row,
                           const std::vector<uint16_t>& values) {
  int linesize[4];
  for (int i = 0; i < 4; ++i) linesize[i] = p.linesize[i];
  av_write_image_line2(values.data(), p.data, linesize, d, 0, row, c, static_cast<int>(values.size()), 2);
}

inline std::vector<uint16_t> ReadComponent(const TQelPictureBase& p, const AVPixFmtDescriptor* d, int c, int row,
                                           int count) {
  std::vector<uint16_t> values(static_cast<size_t>(count));
  int linesize[4];
  const uint8_t* data[4];
  for (int i = 0; i < 4; ++i) linesize[i] = p.linesize[i], data[i] = p.data[i];
  av_read_image_line2(values.data(), data, linesize, d, 0, row, c, count, 0, 2);
  return values;
}

}  // namespace qel::test
