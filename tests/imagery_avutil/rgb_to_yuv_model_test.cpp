// Every RGB-to-YUV path against a model of the conversion computed here
// from the published matrices (tests/data/yuv_matrices.csv, studio range
// scaled by 219/255 and 224/255 as 32-bit floats): each byte of a source
// pixel contributes the products of the components it carries, rounded on
// their own (truncate(x + 0.5) toward zero), and a chroma sample covering n
// pixels is the mean of their contributions rounded down, plus 128. The
// model follows that exactly, so rounding the mean instead of flooring it,
// or any swapped coefficient, shows. Sources are written and results read
// through libavutil's layouts, not the converter's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "imagery/convert/color_space.h"
#include "imagery/convert/rgb_to_yuv.h"
#include "imagery/picture_helpers.h"
#include "imagery_avutil/avutil_pictures.h"

namespace qel {
namespace {

int TruncHalfToZero(double x) { return static_cast<int>(x + 0.5); }

// The matrix the converter uses: rows Y, U, V; columns R, G, B. The
// chroma rows of BT.601 and BT.709 are the floats nearest to the values
// derived from their luma row (the published ones are those rounded to
// seven digits); at a tie of a rounding, the last bit of a float decides.
std::array<float, 9> MatrixOf(TYUVStandard standard, bool full) {
  const char* const columns[9] = {"y_r", "y_g", "y_b", "u_r", "u_g", "u_b", "v_r", "v_g", "v_b"};
  std::array<double, 9> published{};
  for (const auto& row : test::read_data_table("yuv_matrices.csv"))
    if (row.Int("value") == standard)
      for (int i = 0; i < 9; ++i) published[i] = row.Real(columns[i]);
  if (standard == BT601_7_2011 || standard == BT709_5_2002) {
    const double kr = published[0], kg = published[1], kb = published[2];
    const std::array<double, 6> derived = {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5, 0.5,
                                           -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))};
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(derived[i], published[3 + i], 6e-8);
      published[3 + i] = derived[i];
    }
  }
  std::array<float, 9> m{};
  for (int i = 0; i < 9; ++i) {
    const float f = static_cast<float>(published[i]);
    m[i] = full ? f : static_cast<float>(double{f} * (i < 3 ? 219.0 : 224.0) / 255.0);
  }
  return m;
}

// One source pixel: its components as field values (R, G, B, A) and, for
// the model, the parts of the 8-bit component values that each byte of
// the pixel carries.
struct TSourcePixel {
  int field[4] = {0, 0, 0, 255};
  std::vector<std::array<double, 3>> byte_parts;  // per byte: R, G, B parts
  bool whole_sum = false;                         // one rounding per byte (it carries several components)
  int gray = -1;                                  // grey sources: the luma byte
};

// The pixel's Y, U and V contributions (luma offset included).
std::array<int, 3> Contributions(const TSourcePixel& px, const std::array<float, 9>& m, int luma_offset) {
  std::array<int, 3> out{luma_offset, 0, 0};
  for (int row = 0; row < 3; ++row)
    for (const auto& part : px.byte_parts) {
      const float* k = m.data() + 3 * row;
      out[row] += px.whole_sum ? TruncHalfToZero(part[0] * k[0] + part[1] * k[1] + part[2] * k[2])
                               : TruncHalfToZero(part[0] * k[0]) + TruncHalfToZero(part[1] * k[1]) +
                                     TruncHalfToZero(part[2] * k[2]);
    }
  return out;
}

// The 8-bit value of a field of n bits: its bits repeated below it as the
// library widens them (5 bits: c << 3 | c & 7; 3 bits: 36 c | c >> 1; 2
// bits: 85 c; 1 bit: 255 c).
int Widen(int f, int n, bool one_byte) {
  if (n >= 8) return f;
  if (one_byte) return n == 3 ? f * 36 | f >> 1 : n == 2 ? f * 85 : n == 1 ? f * 255 : f * 17;
  return f << (8 - n) | (f & ((1 << (8 - n)) - 1));
}

// The top bit of a component's field in its 16-bit unit (see the pixel
// format test for how libavutil counts).
int FieldTop(const AVPixFmtDescriptor* d, const AVComponentDescriptor& c) {
  const bool be = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
  return c.shift + c.depth - 1 + 8 * (be ? -c.offset : c.offset);
}

// Fills an RGB or grey source with reproducible random fields through
// FFmpeg's layout (GBRP and RGB8 by ours: planes B, G, R; 3-3-2 with red
// at the top) and returns each pixel's model.
std::vector<TSourcePixel> WriteRgbSource(TQelPictureBase& p, EPixelFormat f, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t w = p.width, h = p.height;
  std::vector<TSourcePixel> pixels(static_cast<size_t>(w) * h);
  test::FillBlocks(p, 0);
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  if (f == PFMT_GBRP || f == PFMT_RGB8) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        TSourcePixel& px = pixels[static_cast<size_t>(y) * w + x];
        if (f == PFMT_GBRP) {
          for (int c = 0; c < 3; ++c) {
            px.field[c] = static_cast<uint8_t>(rng());
            p.data[2 - c][y * int64_t{p.linesize[2 - c]} + x] = static_cast<uint8_t>(px.field[c]);
          }
          px.byte_parts = {{double(px.field[0]), 0, 0}, {0, double(px.field[1]), 0}, {0, 0, double(px.field[2])}};
        } else {
          const uint8_t v = static_cast<uint8_t>(rng());
          p.data[0][y * int64_t{p.linesize[0]} + x] = v;
          px.field[0] = v >> 5, px.field[1] = (v >> 2) & 7, px.field[2] = v & 3;
          px.byte_parts = {{double(Widen(px.field[0], 3, true)), double(Widen(px.field[1], 3, true)),
                            double(Widen(px.field[2], 2, true))}};
          px.whole_sum = true;
        }
      }
    return pixels;
  }
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  if (!d) {  // RGB4 and BGR4 (nothing is converted from them): random bytes
    test::Randomize(p, seed);
    return pixels;
  }
  const bool gray = fi.color_space == CS_GRAY;
  const bool one_byte = fi.bpp <= 8;
  for (int c = 0; c < d->nb_components; ++c)
    for (int y = 0; y < h; ++y) {
      std::vector<uint16_t> values(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) {
        const int v = static_cast<int>(rng() & ((1u << d->comp[c].depth) - 1));
        values[static_cast<size_t>(x)] = static_cast<uint16_t>(v);
        TSourcePixel& px = pixels[static_cast<size_t>(y) * w + x];
        if (gray) {
          if (c == 0) px.gray = d->comp[0].depth == 16 ? v >> 8 : d->comp[0].depth == 1 ? v : v;
          continue;
        }
        px.field[c] = v;
      }
      test::WriteComponent(p, d, c, y, values);
    }
  if (gray) return pixels;
  // The parts each byte carries.
  for (TSourcePixel& px : pixels) {
    if (fi.bpp >= 24) {
      px.byte_parts = {{double(px.field[0]), 0, 0}, {0, double(px.field[1]), 0}, {0, 0, double(px.field[2])}};
    } else if (one_byte) {
      std::array<double, 3> part{};
      for (int c = 0; c < 3; ++c) part[c] = Widen(px.field[c], d->comp[c].depth, true);
      px.byte_parts = {part};
      px.whole_sum = true;
    } else {
      // Each bit of a field counts in the byte of the unit that holds it,
      // with its weight in the widened value; the repeated low bits count
      // where the field's lowest bit lies.
      std::array<double, 3> lo{}, hi{};
      for (int c = 0; c < 3; ++c) {
        const int n = d->comp[c].depth, bottom = FieldTop(d, d->comp[c]) - n + 1;
        int high = 0, low = 0;
        for (int i = 0; i < n; ++i)
          if (px.field[c] >> i & 1) (bottom + i >= 8 ? high : low) += 1 << (8 - n + i);
        (bottom >= 8 ? high : low) += Widen(px.field[c], n, false) - (px.field[c] << (8 - n));
        hi[c] = high;
        lo[c] = low;
      }
      px.byte_parts = {lo, hi};
      px.whole_sum = true;
    }
  }
  return pixels;
}

// A destination's luma and chroma samples and its chroma group.
struct TYuvPicture {
  int gw = 1, gh = 1;                             // pixels per chroma sample
  std::vector<std::vector<uint16_t>> y, u, v, a;  // rows; a only for AYUV
};

TYuvPicture ReadYuv(const TQelPictureBase& p, EPixelFormat f) {
  TYuvPicture out;
  const int32_t w = p.width, h = p.height;
  if (f == PFMT_AYUV || f == PFMT_UYYVYY411) {
    out.gw = f == PFMT_AYUV ? 1 : 4;
    for (int row = 0; row < h; ++row) {
      const uint8_t* line = p.data[0] + row * int64_t{p.linesize[0]};
      std::vector<uint16_t> y, u, v, a;
      if (f == PFMT_AYUV) {
        for (int x = 0; x < w; ++x)
          v.push_back(line[4 * x]), u.push_back(line[4 * x + 1]), y.push_back(line[4 * x + 2]),
              a.push_back(line[4 * x + 3]);
      } else {
        for (int g = 0; g < w / 4; ++g) {
          const uint8_t* px = line + 6 * g;
          u.push_back(px[0]), v.push_back(px[3]);
          y.insert(y.end(), {px[1], px[2], px[4], px[5]});
        }
      }
      out.y.push_back(y), out.u.push_back(u), out.v.push_back(v), out.a.push_back(a);
    }
    return out;
  }
  const AVPixFmtDescriptor* d = test::AvDescriptorOf(f);
  out.gw = 1 << d->log2_chroma_w, out.gh = 1 << d->log2_chroma_h;
  for (int row = 0; row < h; ++row) out.y.push_back(test::ReadComponent(p, d, 0, row, w));
  for (int row = 0; row < h / out.gh; ++row) {
    out.u.push_back(test::ReadComponent(p, d, 1, row, w / out.gw));
    out.v.push_back(test::ReadComponent(p, d, 2, row, w / out.gw));
  }
  return out;
}

// The destinations of RGB sources; YUVJ411P and AYUV only from 32 bits
// (any_depth: from every depth).
bool RgbServes(EPixelFormat src, EPixelFormat dst, bool any_depth = false) {
  switch (dst) {
    case PFMT_YUV420P:
    case PFMT_YUVJ420P:
    case PFMT_NV12:
    case PFMT_NV21:
    case PFMT_YUV422P:
    case PFMT_YUVJ422P:
    case PFMT_YUYV422:
    case PFMT_UYVY422:
    case PFMT_YUV440P:
    case PFMT_YUVJ440P:
    case PFMT_YUV444P:
    case PFMT_YUVJ444P:
    case PFMT_YUV411P:
    case PFMT_UYYVYY411:
    case PFMT_YUV410P:
      return true;
    case PFMT_YUVJ411P:
    case PFMT_AYUV:
      return any_depth || PixelFormatInfo(src).bpp == 32;
    default:
      return false;
  }
}

bool GrayServes(EPixelFormat dst) {
  const TPixelFormatInformation& di = PixelFormatInfo(dst);
  return di.pixel_type == PT_PLANAR && di.nb_planes == 3 && di.cbits == 8 && dst != PFMT_YUVJ411P;
}

TEST(RgbToYuvModel, EveryPathFollowsTheModel) {
  constexpr int32_t kW = 128, kH = 32;  // whole groups of every layout
  for (int32_t s = 1; s < kPixelFormatCount; ++s) {
    const EPixelFormat src = static_cast<EPixelFormat>(s);
    const TPixelFormatInformation& si = PixelFormatInfo(src);
    if ((si.color_space != CS_RGB && si.color_space != CS_GRAY) || si.pixel_type == PT_PALETTE) continue;
    const bool gray = si.color_space == CS_GRAY && si.cbits > 1;
    const bool mono = si.cbits == 1;
    const bool rgb = !gray && !mono && (si.bpp == 8 || si.bpp == 16 || si.bpp == 24 || si.bpp == 32);
    const bool nibbles = si.bpp == 4;
    for (int32_t d = 1; d < kPixelFormatCount; ++d) {
      const EPixelFormat dst = static_cast<EPixelFormat>(d);
      const TPixelFormatInformation& di = PixelFormatInfo(dst);
      if ((di.color_space != CS_YUV && di.color_space != CS_YUVJ) || di.pixel_type == PT_PALETTE) continue;
      SCOPED_TRACE(std::string(PixelFormatName(src)) + " -> " + PixelFormatName(dst));
      const bool writes = rgb    ? RgbServes(src, dst)
                          : gray ? GrayServes(dst)
                                 : mono && (dst == PFMT_NV12 || dst == PFMT_NV21);
      const bool nothing = (nibbles || (mono && !writes)) && RgbServes(src, dst, true);
      TRGBToYUVTable cc(src, dst);
      if (!writes && !nothing) {
        EXPECT_FALSE(cc.Ready());
        continue;
      }
      ASSERT_TRUE(cc.Ready());
      test::TScopedPicture in(kW, kH, src), out(kW, kH, dst, di.pixel_type == PT_PLANAR && di.nb_planes == 3);
      const std::vector<TSourcePixel> pixels = WriteRgbSource(in.p, src, static_cast<uint32_t>(s * 131 + d));
      test::FillBlocks(out.p, 0xA5);
      cc.Convert(in.p, out.p, 0, kH);
      if (nothing) {
        EXPECT_TRUE(test::AllBytes(out.p, 0xA5)) << "wrote something";
        continue;
      }
      const bool full = di.color_space == CS_YUVJ;
      const std::array<float, 9> m = MatrixOf(BT601_7_2011, full);
      const TYuvPicture yuv = ReadYuv(out.p, dst);
      int failures = 0;
      for (int gy = 0; gy < kH / yuv.gh && failures < 5; ++gy)
        for (int gx = 0; gx < kW / yuv.gw && failures < 5; ++gx) {
          int su = 0, sv = 0;
          for (int l = 0; l < yuv.gh; ++l)
            for (int c = 0; c < yuv.gw; ++c) {
              const int x = gx * yuv.gw + c, y = gy * yuv.gh + l;
              const TSourcePixel& px = pixels[static_cast<size_t>(y) * kW + x];
              int want_y;
              if (gray || mono) {
                const int g = mono ? ((px.gray == 1) == (src == PFMT_MONOBLACK) ? 255 : 0) : px.gray;
                want_y = full ? g : mono ? (g ? 235 : 16) : TruncHalfToZero(g * 219.0 / 255.0) + 16;
              } else {
                const std::array<int, 3> k = Contributions(px, m, full ? 0 : 16);
                want_y = std::clamp(k[0], 0, 255);
                su += k[1], sv += k[2];
              }
              const int got = yuv.y[static_cast<size_t>(y)][static_cast<size_t>(x)];
              if (got != want_y) {
                ++failures;
                ADD_FAILURE() << "Y of " << x << "," << y << " is " << got << " instead of " << want_y;
              }
              if (dst == PFMT_AYUV && yuv.a[static_cast<size_t>(y)][static_cast<size_t>(x)] != px.field[3]) {
                ++failures;
                ADD_FAILURE() << "A of " << x << "," << y << " is "
                              << yuv.a[static_cast<size_t>(y)][static_cast<size_t>(x)] << " instead of " << px.field[3];
              }
            }
          if (mono) continue;  // luma only
          const int n = yuv.gw * yuv.gh, log2n = n == 16 ? 4 : n == 4 ? 2 : n == 2 ? 1 : 0;
          // Grey sources give neutral chroma.
          const int want_u = gray ? 128 : std::clamp((su + 128 * n) >> log2n, 0, 255);
          const int want_v = gray ? 128 : std::clamp((sv + 128 * n) >> log2n, 0, 255);
          const int got_u = yuv.u[static_cast<size_t>(gy)][static_cast<size_t>(gx)];
          const int got_v = yuv.v[static_cast<size_t>(gy)][static_cast<size_t>(gx)];
          if (got_u != want_u || got_v != want_v) {
            ++failures;
            ADD_FAILURE() << "chroma of group " << gx << "," << gy << " (" << n << " pixels) is " << got_u << ","
                          << got_v << " instead of " << want_u << "," << want_v;
          }
        }
      // 32-bit sources copy their alpha into a planar destination's alpha plane.
      if (out.p.has_alpha() && si.bpp == 32 && rgb) {
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x)
            ASSERT_EQ(out.p.data[3][y * int64_t{out.p.linesize[3]} + x],
                      pixels[static_cast<size_t>(y) * kW + x].field[3])
                << x << "," << y;
      }
    }
  }
}

// The other standards through the 24-bit and 4:4:4 paths: every coefficient
// of every matrix shows in some pixel.
TEST(RgbToYuvModel, EveryStandardFollowsTheModel) {
  constexpr int32_t kW = 64, kH = 16;
  for (int st = 0; st < kYUVStandardCount; ++st)
    for (EPixelFormat dst : {PFMT_YUV444P, PFMT_YUVJ444P}) {
      const TYUVStandard standard = static_cast<TYUVStandard>(st);
      SCOPED_TRACE(testing::Message() << "standard " << st << " to " << PixelFormatName(dst));
      TRGBToYUVTable cc(PFMT_RGB24, dst, 0, 1, 1, standard);
      test::TScopedPicture in(kW, kH, PFMT_RGB24), out(kW, kH, dst);
      const std::vector<TSourcePixel> pixels = WriteRgbSource(in.p, PFMT_RGB24, static_cast<uint32_t>(st));
      cc.Convert(in.p, out.p, 0, kH);
      const bool full = dst == PFMT_YUVJ444P;
      const std::array<float, 9> m = MatrixOf(standard, full);
      const TYuvPicture yuv = ReadYuv(out.p, dst);
      int failures = 0;
      for (int y = 0; y < kH && failures < 5; ++y)
        for (int x = 0; x < kW && failures < 5; ++x) {
          const std::array<int, 3> k = Contributions(pixels[static_cast<size_t>(y) * kW + x], m, full ? 0 : 16);
          const int want[3] = {std::clamp(k[0], 0, 255), std::clamp(k[1] + 128, 0, 255),
                               std::clamp(k[2] + 128, 0, 255)};
          const int got[3] = {yuv.y[size_t(y)][size_t(x)], yuv.u[size_t(y)][size_t(x)], yuv.v[size_t(y)][size_t(x)]};
          for (int c = 0; c < 3; ++c)
            if (got[c] != want[c]) {
              ++failures;
              ADD_FAILURE() << "YUV"[c] << " of " << x << "," << y << " is " << got[c] << " instead of " << want[c];
            }
        }
    }
}

}  // namespace
}  // namespace qel
