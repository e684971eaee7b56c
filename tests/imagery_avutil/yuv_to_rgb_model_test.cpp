// Every YUV-to-RGB path against a small double-precision model of the
// conversion: the inverse of the published full-range matrix
// (tests/data/yuv_matrices.csv), scaled to studio range where the source is,
// with brightness, contrast and saturation applied as the converter is told
// to, and the conversion's two roundings: each chroma term becomes a whole
// number of luma steps (truncate(x + 0.5) toward zero), and the luma plus
// those steps is scaled and rounded once more. Sources are written and
// results read through libavutil's layouts, so neither side uses the
// converter's own tables or layouts.
//
// The model works in double precision where the converter's matrices are
// floats: a value may lie one step off. A swapped or dropped coefficient, a
// chroma sample taken from the wrong place or a field packed at the wrong
// bit is off by far more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imagery/convert/color_space.h"
#include "imagery/convert/yuv_to_rgb.h"
#include "imagery/picture_helpers.h"
#include "imagery_avutil/avutil_pictures.h"

namespace qel {
namespace {

int TruncHalfUp(double x) { return static_cast<int>(x + 0.5); }  // toward zero

// R, G, B of a YUV colour; `dither` luma steps are added before the
// scaling (8-bit outputs).
struct TYuvToRgbModel {
  double cy, rv, gu, gv, bu, oy;
  int Value(int c, int y, int u, int v, int dither = 0) const {
    const int steps = c == 0   ? TruncHalfUp((v - 128) * rv / cy)
                      : c == 1 ? TruncHalfUp((u - 128) * gu / cy) + TruncHalfUp((v - 128) * gv / cy)
                               : TruncHalfUp((u - 128) * bu / cy);
    return std::clamp(TruncHalfUp((y + dither + steps - oy) * cy), 0, 255);
  }
};

std::vector<double> PublishedMatrix(TYUVStandard standard) {
  const char* const columns[9] = {"y_r", "y_g", "y_b", "u_r", "u_g", "u_b", "v_r", "v_g", "v_b"};
  for (const auto& row : test::read_data_table("yuv_matrices.csv"))
    if (row.Int("value") == standard) {
      std::vector<double> m(9);
      for (int i = 0; i < 9; ++i) m[i] = row.Real(columns[i]);
      return m;
    }
  ADD_FAILURE() << "no matrix for standard " << int{standard};
  return std::vector<double>(9);
}

TYuvToRgbModel ModelOf(EPixelFormat src, TYUVStandard standard, double brightness, double contrast, double saturation) {
  if (src == PFMT_YUV422P10LE) standard = BT709_5_2002;  // whatever is asked
  const std::vector<double> m = PublishedMatrix(standard);
  const double d =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  // Rows R, G, B of the inverse, columns Y, U, V: the elements the
  // conversion uses (R from Y and V, G from all, B from Y and U).
  const double inv_ry = (m[4] * m[8] - m[5] * m[7]) / d, inv_rv = (m[1] * m[5] - m[2] * m[4]) / d;
  const double inv_gu = (m[0] * m[8] - m[2] * m[6]) / d, inv_gv = (m[2] * m[3] - m[0] * m[5]) / d;
  const double inv_bu = (m[1] * m[6] - m[0] * m[7]) / d;
  const bool full = PixelFormatInfo(src).color_space == CS_YUVJ;
  const double ys = full ? 1 : 255.0 / 219, cs = full ? 1 : 255.0 / 224;
  const double chroma = contrast * saturation * cs;
  return {inv_ry * ys * contrast, inv_rv * chroma, inv_gu * chroma,
          inv_gv * chroma,        inv_bu * chroma, (full ? 0 : 16) - brightness};
}

// The test picture's samples, by luma position and by chroma sample.
uint8_t LumaAt(int x, int y) { return static_cast<uint8_t>(x * 37 + y * 101 + 13); }
uint8_t UAt(int cx, int cy) { return static_cast<uint8_t>(cx * 53 + cy * 29 + 7); }
uint8_t VAt(int cx, int cy) { return static_cast<uint8_t>(cx * 23 + cy * 71 + 91); }
uint8_t AlphaAt(int x, int y) { return static_cast<uint8_t>(x * 11 + y * 3 + 1); }

// Writes the test samples into a source picture through FFmpeg's layout of
// its format. Two layouts libavutil cannot write: AYUV, which FFmpeg lacks,
// is written as its bytes V, U, Y, A, and UYYVYY411 as groups of bytes
// U Y0 Y1 V Y2 Y3 (libavutil describes its luma by one step). Deep samples
// carry the 8-bit value in their top bits and noise below.
void WriteYuvSource(TQelPictureBase& p, EPixelFormat f) {
  const int32_t w = p.width, h = p.height;
  if (f == PFMT_UYYVYY411) {
    for (int y = 0; y < h; ++y)
      for (int g = 0; g < w / 4; ++g) {
        uint8_t* px = p.data[0] + y * int64_t{p.linesize[0]} + 6 * g;
        px[0] = UAt(g, y), px[1] = LumaAt(4 * g, y), px[2] = LumaAt(4 * g + 1, y);
        px[3] = VAt(g, y), px[4] = LumaAt(4 * g + 2, y), px[5] = LumaAt(4 * g + 3, y);
      }
    return;
  }
  if (f == PFMT_AYUV) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* px = p.data[0] + y * int64_t{p.linesize[0]} + 4 * x;
        px[0] = VAt(x, y), px[1] = UAt(x, y), px[2] = LumaAt(x, y), px[3] = AlphaAt(x, y);
      }
    return;
  }
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  ASSERT_NE(d, nullptr);
  test::FillBlocks(p, 0);
  const int extra = d->comp[0].depth - 8;
  const int cw = -((-w) >> d->log2_chroma_w), ch = -((-h) >> d->log2_chroma_h);
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < (c ? ch : h); ++row) {
      std::vector<uint16_t> values(static_cast<size_t>(c ? cw : w));
      for (int x = 0; x < static_cast<int>(values.size()); ++x) {
        const uint8_t v8 = c == 0 ? LumaAt(x, row) : c == 1 ? UAt(x, row) : VAt(x, row);
        values[static_cast<size_t>(x)] = static_cast<uint16_t>(v8 << extra | ((x * 5 + row) & ((1 << extra) - 1)));
      }
      test::WriteComponent(p, d, c, row, values);
    }
  if (p.has_alpha())
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.data[3][y * int64_t{p.linesize[3]} + x] = AlphaAt(x, y);
}

// The component values of one destination row: R, G, B (and A when the
// format has an alpha component), each in its field's bits.
struct TRgbRow {
  std::vector<uint16_t> c[4];
  int depth[4] = {};
  bool alpha = false;
};

TRgbRow ReadRgbRow(const TQelPictureBase& p, EPixelFormat f, int row) {
  TRgbRow out;
  if (f == PFMT_RGB8) {
    // The library keeps RGB8 as 3-3-2 with red at the top (the layout of the
    // surfaces it stands for), where FFmpeg's rgb8 is 2-3-3.
    const uint8_t* line = p.data[0] + row * int64_t{p.linesize[0]};
    for (int x = 0; x < p.width; ++x) {
      out.c[0].push_back(line[x] >> 5);
      out.c[1].push_back((line[x] >> 2) & 7);
      out.c[2].push_back(line[x] & 3);
    }
    out.depth[0] = out.depth[1] = 3;
    out.depth[2] = 2;
    return out;
  }
  if (f == PFMT_GBRP) {  // our planes 0, 1, 2 hold B, G, R
    for (int c = 0; c < 3; ++c) {
      out.c[c].assign(p.data[2 - c] + row * int64_t{p.linesize[2 - c]},
                      p.data[2 - c] + row * int64_t{p.linesize[2 - c]} + p.width);
      out.depth[c] = 8;
    }
    return out;
  }
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  for (int c = 0; c < d->nb_components; ++c) {
    out.c[c] = test::ReadComponent(p, d, c, row, p.width);
    out.depth[c] = d->comp[c].depth;
  }
  out.alpha = d->nb_components == 4;
  return out;
}

// What an 8-bit value becomes in a field of `depth` bits: 16-bit pixels take
// its top bits, 8-bit ones its share of the field's levels (v div 36 for
// three bits, v div 85 for two, v div 128 for one).
int Quantize(int v, int depth, int pixel_bits) {
  if (depth >= 8) return v;
  if (pixel_bits == 16) return v >> (8 - depth);
  const int levels = depth == 1 ? 128 : 255 / ((1 << depth) - 1);
  return v / levels;
}

struct TSettings {
  TYUVStandard standard;
  float brightness, contrast, saturation;
};

// Converts the test picture from src to dst and compares every pixel with
// the model; false when the converter wrote nothing at all.
bool ConvertsLikeTheModel(EPixelFormat src, EPixelFormat dst, const TSettings& s, bool alpha_plane) {
  const TPixelFormatInformation& si = PixelFormatInfo(src);
  const TPixelFormatInformation& di = PixelFormatInfo(dst);
  TYUVToRGBTable cc(src, dst, s.brightness, s.contrast, s.saturation, s.standard);
  EXPECT_TRUE(cc.Ready());
  constexpr int32_t kW = 256, kH = 64;  // whole groups of every layout
  test::TScopedPicture in(kW, kH, src, alpha_plane), out(kW, kH, dst);
  WriteYuvSource(in.p, src);
  test::FillBlocks(out.p, 0xA5);
  cc.Convert(in.p, out.p, 0, kH);
  if (test::AllBytes(out.p, 0xA5)) return false;

  const TYuvToRgbModel model = ModelOf(src, s.standard, s.brightness, s.contrast, s.saturation);
  // 8-bit outputs of 4:2:0 sources are dithered: up to 31 luma steps are
  // added for red and green, 72 for blue.
  const bool dithered = di.bpp == 8 && si.y_chroma_shift == 1 && si.x_chroma_shift == 1;
  const int dither[3] = {dithered ? 31 : 0, dithered ? 31 : 0, dithered ? 72 : 0};
  const int xs = src == PFMT_AYUV ? 0 : si.x_chroma_shift, ys = src == PFMT_AYUV ? 0 : si.y_chroma_shift;
  int failures = 0;
  for (int y = 0; y < kH && failures < 5; ++y) {
    const TRgbRow row = ReadRgbRow(out.p, dst, y);
    for (int x = 0; x < kW && failures < 5; ++x) {
      const int luma = LumaAt(x, y), u = UAt(x >> xs, y >> ys), v = VAt(x >> xs, y >> ys);
      for (int c = 0; c < 3; ++c) {
        const int want = model.Value(c, luma, u, v);
        const int lo = std::max(0, std::min(want, model.Value(c, luma, u, v, dither[c])) - 1);
        const int hi = std::min(255, std::max(want, model.Value(c, luma, u, v, dither[c])) + 1);
        const int got = row.c[c][static_cast<size_t>(x)];
        if (got < Quantize(lo, row.depth[c], di.bpp) || got > Quantize(hi, row.depth[c], di.bpp)) {
          ++failures;
          ADD_FAILURE() << PixelFormatName(src) << " -> " << PixelFormatName(dst) << " standard " << int{s.standard}
                        << ": pixel " << x << "," << y << " (Y " << luma << " U " << u << " V " << v << ") component "
                        << "RGB"[c] << " is " << got << ", the model gives " << want;
        }
      }
      if (row.alpha) {
        const int want = alpha_plane ? AlphaAt(x, y) : src == PFMT_AYUV ? AlphaAt(x, y) : 255;
        if (row.c[3][static_cast<size_t>(x)] != want) {
          ++failures;
          ADD_FAILURE() << PixelFormatName(src) << " -> " << PixelFormatName(dst) << ": alpha of " << x << "," << y
                        << " is " << row.c[3][static_cast<size_t>(x)] << " instead of " << want;
        }
      }
    }
  }
  return true;
}

// Which destination depths each source serves (32, 24, 16, 8 bits): 1 a
// routine, 0 one that writes nothing, -1 none.
struct TServes {
  EPixelFormat src;
  int d32, d24, d16, d8;
};
const TServes kServes[] = {
    {PFMT_YUV420P, 1, 1, 1, 1},        {PFMT_YUVJ420P, 1, 1, 1, 1}, {PFMT_YUV422P, 1, 1, 0, 0},
    {PFMT_YUVJ422P, 1, 1, 0, 0},       {PFMT_YUV440P, 1, 1, 0, 0},  {PFMT_YUVJ440P, 1, 1, 0, 0},
    {PFMT_YUV444P, 1, 1, 0, 0},        {PFMT_YUVJ444P, 1, 1, 0, 0}, {PFMT_YUV411P, 1, 1, 0, 0},
    {PFMT_YUVJ411P, 1, -1, -1, -1},    {PFMT_YUV410P, 1, 1, 0, 0},  {PFMT_NV12, -1, 1, 0, 0},
    {PFMT_NV21, -1, 1, 0, 0},          {PFMT_YUYV422, 1, 1, 0, 0},  {PFMT_UYVY422, 1, 1, 0, 0},
    {PFMT_UYYVYY411, 1, 1, 0, 0},      {PFMT_AYUV, 1, -1, -1, -1},  {PFMT_YUV420P10LE, 1, -1, -1, -1},
    {PFMT_YUV422P10LE, 1, -1, -1, -1},
};

TEST(YuvToRgbModel, EveryServedPairFollowsTheModel) {
  const TSettings plain{BT601_7_2011, 0, 1, 1};
  for (const TServes& s : kServes)
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const EPixelFormat dst = static_cast<EPixelFormat>(d);
      const TPixelFormatInformation& di = PixelFormatInfo(dst);
      if (di.color_space != CS_RGB || di.pixel_type == PT_PALETTE) continue;
      // GBRP takes the 24-bit routine; 4-, 48- and 64-bit destinations none.
      const int served = di.bpp == 32 ? s.d32 : di.bpp == 24 ? s.d24 : di.bpp == 16 ? s.d16 : di.bpp == 8 ? s.d8 : -1;
      SCOPED_TRACE(std::string(PixelFormatName(s.src)) + " -> " + PixelFormatName(dst));
      TYUVToRGBTable cc(s.src, dst);
      ASSERT_EQ(cc.Ready(), served >= 0);
      if (served < 0) continue;
      const bool alpha_plane = di.bpp == 32 && s.src != PFMT_AYUV && s.src != PFMT_NV12 && s.src != PFMT_NV21 &&
                               PixelFormatInfo(s.src).pixel_type == PT_PLANAR;
      EXPECT_EQ(ConvertsLikeTheModel(s.src, dst, plain, alpha_plane), served == 1);
    }
  // Every other YUV source has no routine.
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const EPixelFormat src = static_cast<EPixelFormat>(f);
    const EColorSpace cs = PixelFormatInfo(src).color_space;
    if (cs != CS_YUV && cs != CS_YUVJ) continue;
    if (std::any_of(std::begin(kServes), std::end(kServes), [&](const TServes& s) { return s.src == src; })) continue;
    EXPECT_FALSE(TYUVToRGBTable(src, PFMT_BGRA32).Ready()) << PixelFormatName(src);
  }
}

TEST(YuvToRgbModel, EveryStandardAndAdjustmentFollowsTheModel) {
  std::vector<TSettings> settings;
  for (int st = 0; st < kYUVStandardCount; ++st) settings.push_back({static_cast<TYUVStandard>(st), 0, 1, 1});
  settings.push_back({BT601_7_2011, 10, 1.3f, 1.7f});
  settings.push_back({BT709_5_2002, -20, 0.7f, 0.4f});
  settings.push_back({BT601_7_2011, 0, 1, -1});
  for (const TSettings& s : settings)
    for (EPixelFormat src : {PFMT_YUV444P, PFMT_YUVJ420P, PFMT_YUYV422, PFMT_YUV422P10LE})
      for (EPixelFormat dst : {PFMT_BGRA32, PFMT_RGB24, PFMT_RGB565LE}) {
        if (!TYUVToRGBTable(src, dst).Ready()) continue;
        SCOPED_TRACE(testing::Message() << PixelFormatName(src) << " -> " << PixelFormatName(dst) << " standard "
                                        << int{s.standard} << " brightness " << s.brightness << " contrast "
                                        << s.contrast << " saturation " << s.saturation);
        const bool writes = ConvertsLikeTheModel(src, dst, s, false);
        EXPECT_TRUE(writes || (dst == PFMT_RGB565LE && src != PFMT_YUVJ420P));
      }
}

}  // namespace
}  // namespace qel
