// The converters against libswscale on the same pictures, point-sampled
// and with accurate rounding. The two round differently: libswscale in
// fixed point throughout; ours adds each chroma term to the luma as whole
// luma steps truncated toward zero (up to 1.5 steps off) and, from RGB,
// truncates every product toward zero on its own, which lifts U and V by
// about a step on average. A component may thus differ by up to 4, and on
// average by less than 0.75 (to RGB) or 2 (to YUV); a swapped coefficient
// or a range taken for the other one differs by tens.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "imagery/convert/color_converters.h"
#include "imagery/convert/rgb_to_yuv.h"
#include "imagery/convert/yuv_to_rgb.h"
#include "imagery/picture_helpers.h"
#include "imagery_avutil/avutil_pictures.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qel {
namespace {

struct TSwsCase {
  EPixelFormat src, dst;
  TYUVStandard standard;
};

// The picture converted by libswscale into a picture of ours.
void ConvertWithSwscale(const TQelPictureBase& in, TQelPictureBase& out, TYUVStandard standard) {
  const AVPixelFormat s = av_pix_fmt_desc_get_id(test::AvDescriptorOf(in.pixel_format));
  const AVPixelFormat d = av_pix_fmt_desc_get_id(test::AvDescriptorOf(out.pixel_format));
  SwsContext* ctx =
      sws_getContext(in.width, in.height, s, out.width, out.height, d,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  const int* coefficients = sws_getCoefficients(standard == BT709_5_2002 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  const int src_full = PixelFormatInfo(in.pixel_format).color_space == CS_YUVJ;
  const int dst_full = PixelFormatInfo(out.pixel_format).color_space == CS_YUVJ;
  // RGB sides are full range; sws_setColorspaceDetails takes 1 for full.
  ASSERT_GE(sws_setColorspaceDetails(
                ctx, coefficients, PixelFormatInfo(in.pixel_format).color_space == CS_RGB || src_full, coefficients,
                PixelFormatInfo(out.pixel_format).color_space == CS_RGB || dst_full, 0, 1 << 16, 1 << 16),
            0);
  const uint8_t* const src_planes[4] = {in.data[0], in.data[1], in.data[2], nullptr};
  const int src_strides[4] = {in.linesize[0], in.linesize[1], in.linesize[2], 0};
  uint8_t* const dst_planes[4] = {out.data[0], out.data[1], out.data[2], nullptr};
  const int dst_strides[4] = {out.linesize[0], out.linesize[1], out.linesize[2], 0};
  EXPECT_EQ(sws_scale(ctx, src_planes, src_strides, 0, in.height, dst_planes, dst_strides), out.height);
  sws_freeContext(ctx);
}

TEST(ConverterSwscale, OursAndLibswscaleAgreeWithinTheirRounding) {
  const TSwsCase cases[] = {
      {PFMT_YUV444P, PFMT_BGRA32, BT601_7_2011}, {PFMT_YUVJ444P, PFMT_BGRA32, BT601_7_2011},
      {PFMT_YUV444P, PFMT_RGB24, BT709_5_2002},  {PFMT_YUV420P, PFMT_BGRA32, BT601_7_2011},
      {PFMT_RGB24, PFMT_YUV444P, BT601_7_2011},  {PFMT_BGRA32, PFMT_YUVJ444P, BT601_7_2011},
      {PFMT_RGB24, PFMT_YUV444P, BT709_5_2002},
  };
  constexpr int32_t kW = 256, kH = 64;
  for (const TSwsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << PixelFormatName(c.src) << " -> " << PixelFormatName(c.dst) << " standard "
                                    << int{c.standard});
    test::TScopedPicture in(kW, kH, c.src), ours(kW, kH, c.dst), theirs(kW, kH, c.dst);
    test::Randomize(in.p, 11);
    const bool from_yuv = PixelFormatInfo(c.src).color_space != CS_RGB;
    if (PixelFormatInfo(c.src).color_space == CS_YUV) {
      // Studio range: the samples a studio picture may hold (libswscale
      // treats the others otherwise).
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < in.p.plane_height(p); ++y)
          for (int x = 0; x < in.p.plane_width(p); ++x) {
            uint8_t& v = in.p.data[p][y * int64_t{in.p.linesize[p]} + x];
            v = static_cast<uint8_t>(16 + v % (p ? 225 : 220));
          }
    }
    if (from_yuv) {
      TYUVToRGBTable(c.src, c.dst, 0, 1, 1, c.standard).Convert(in.p, ours.p, 0, kH);
    } else {
      TRGBToYUVTable(c.src, c.dst, 0, 1, 1, c.standard).Convert(in.p, ours.p, 0, kH);
    }
    ConvertWithSwscale(in.p, theirs.p, c.standard);
    const AVPixFmtDescriptor* d = test::AvDescriptorOf(c.dst);
    int worst = 0;
    double sum = 0;
    int count = 0;
    for (int comp = 0; comp < 3; ++comp)
      for (int y = 0; y < (comp && !from_yuv ? -((-kH) >> d->log2_chroma_h) : kH); ++y) {
        const int w = comp && !from_yuv ? -((-kW) >> d->log2_chroma_w) : kW;
        const auto a = test::ReadComponent(ours.p, d, comp, y, w), b = test::ReadComponent(theirs.p, d, comp, y, w);
        for (int x = 0; x < w; ++x) {
          const int diff = std::abs(a[size_t(x)] - b[size_t(x)]);
          worst = std::max(worst, diff);
          sum += diff;
          ++count;
        }
      }
    EXPECT_LE(worst, 4);
    EXPECT_LT(sum / count, from_yuv ? 0.75 : 2.0);
  }
}

}  // namespace
}  // namespace qel
