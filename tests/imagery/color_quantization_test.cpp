#include "imagery/color_quantization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imagery/picture_base.h"

namespace qel {
namespace {

// A BGRA32 picture of w x h pixels coloured by f(x, y).
template <typename F>
TQelPictureBase Picture(int32_t w, int32_t h, F f) {
  TQelPictureBase p;
  p.alloc(w, h, PFMT_BGRA32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = f(x, y);
      std::memcpy(p.data[0] + y * p.linesize[0] + 4 * x, &c, 4);
    }
  return p;
}

std::set<uint32_t> Palette(const TQuantizer& q) {
  TBGRA pal[256];
  const int32_t n = q.GetColors(pal);
  std::set<uint32_t> s;
  for (int32_t i = 0; i < n; ++i) s.insert(pal[i].Color32());
  return s;
}

TEST(Quantizers, ColourCountsAreClamped) {
  for (const auto& [asked, got] : {std::pair{1000, 256}, {256, 256}, {4, 4}, {0, 1}, {-5, 1}}) {
    EXPECT_EQ(TOctreeQuantizer(asked).max_colors(), got) << asked;
    EXPECT_EQ(TNeuronalQuantizer(asked).max_colors(), got) << asked;
  }
  TNeuronalQuantizer q(16);
  q.set_gamma(5);
  EXPECT_EQ(q.gamma(), 2.5);
  q.set_gamma(0);
  EXPECT_EQ(q.gamma(), 0.1);
  q.set_sampling_factor(0);
  EXPECT_EQ(q.sampling_factor(), 1);
  q.set_sampling_factor(99);
  EXPECT_EQ(q.sampling_factor(), 30);
  EXPECT_EQ(TNeuronalQuantizer::SampleStep(998), 491);  // 998 = 2 x 499
  EXPECT_EQ(TNeuronalQuantizer::SampleStep(1000), 499);
  EXPECT_EQ(TNeuronalQuantizer::SampleStep(499 * 491 * 487), 503);
}

TEST(Quantizers, OctreeKeepsFewColoursAndAveragesWhenItMustReduce) {
  // Black and its neighbour share every bit but the last: they are the
  // first to be folded together.
  const uint32_t c[3] = {0xFF000000, 0xFF010101, 0xFFFFFFFF};
  TQelPictureBase p = Picture(9, 7, [&](int32_t x, int32_t) { return c[x % 3]; });
  TOctreeQuantizer q254(254);
  q254.ProcessPicture(p);
  EXPECT_EQ(q254.nb_colors(), 3);
  EXPECT_EQ(Palette(q254), std::set<uint32_t>(c, c + 3));
  TOctreeQuantizer q2(2);
  q2.ProcessPicture(p);
  EXPECT_EQ(q2.nb_colors(), 2);
  EXPECT_EQ(Palette(q2), (std::set<uint32_t>{0xFF000000, 0xFFFFFFFF}));  // (0 + 1) / 2 rounds down
  // With no colour allowed, one (the count is clamped and the loop ends).
  TOctreeQuantizer q0(0);
  q0.ProcessPicture(p);
  EXPECT_EQ(q0.nb_colors(), 1);
  TBGRA one;
  q0.GetColors(&one);
  EXPECT_EQ(one.Color32(), 0xFF555555u);  // the mean of the three
  p.free();
  // Transparent pixels all count as (0, 0, 0, 0).
  TQelPictureBase t = Picture(4, 4, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0x00FFFFFFu : 0x0012345u; });
  TOctreeQuantizer qt(16);
  qt.ProcessPicture(t);
  EXPECT_EQ(Palette(qt), std::set<uint32_t>{0u});
  t.free();
  // Formats it cannot read as whole-byte RGB give no colours.
  TQelPictureBase yuv;
  yuv.alloc(4, 4, PFMT_YUV420P);
  TOctreeQuantizer qy(16);
  qy.ProcessPicture(yuv);
  EXPECT_EQ(qy.nb_colors(), 0);
  yuv.free();
}

TEST(Quantizers, TheNetworkLearnsAFewColours) {
  const uint32_t c[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF};
  TQelPictureBase p = Picture(80, 60, [&](int32_t x, int32_t y) { return c[(x / 10 + y / 10) % 4]; });
  for (int32_t colours : {4, 16, 0}) {
    TNeuronalQuantizer q(colours);
    q.ProcessPicture(p);
    TBGRA pal[256];
    const int32_t n = q.GetColors(pal);
    ASSERT_EQ(n, std::max(colours, 1));
    if (colours == 0) continue;
    // Each colour has a near neuron. A network of four starts all its neurons
    // nearly transparent (16 i alpha for the first sixteen): one of them stays
    // behind and two colours share one.
    TFastColorLookup lookup(pal, n);
    int near = 0;
    for (uint32_t want : c) {
      const TBGRA w = TBGRA::From(want);
      near += pal[lookup.Lookup(w.R, w.G, w.B)].BGR_distance(w) <= 3u * 24 * 24;
    }
    EXPECT_GE(near, colours == 4 ? 2 : 4) << colours;
  }
  p.free();
}

TEST(ColorLookup, NearestEntriesCachedByKey) {
  const TBGRA pal[4] = {TBGRA::From(0xFF000000), TBGRA::From(0xFFFF0000), TBGRA::From(0x80FF0000),
                        TBGRA::From(0xFF0000FF)};
  TFastColorLookup l(pal, 4);
  EXPECT_EQ(l.ColorCount(), 4);
  EXPECT_TRUE(l.Cached(255, 0, 0));  // entries fill the table, the first one wins
  EXPECT_EQ(l.Lookup(255, 0, 0), 1);
  EXPECT_FALSE(l.Cached(250, 10, 10));
  EXPECT_EQ(l.Lookup(250, 10, 10), 1);
  EXPECT_TRUE(l.Cached(250, 10, 10));
  uint8_t r, g, b;
  EXPECT_EQ(l.Lookup(10, 10, 200, r, g, b), 3);
  EXPECT_EQ(b, 255);
  double err = -1;
  EXPECT_EQ(l.Lookup(1, 2, 3, 0, 0, err), 255);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(l.Lookup(1, 2, 3, 0), 254);
  EXPECT_EQ(l.Lookup(255, 0, 0, 128, 0, err), 2);  // alpha decides between the two reds
  EXPECT_EQ(err, 0);
  EXPECT_EQ(l.Lookup(255, 0, 0, 255), 1);
  // Far from every entry by the weighted distance: still the nearest one.
  const TBGRA black[1] = {TBGRA::From(0xFF000000)};
  TFastColorLookup far(black, 1);
  EXPECT_EQ(far.Lookup(255, 255, 255, 1), 0);
  EXPECT_EQ(far.Lookup(255, 255, 255, 1, 0, err), 0);
  EXPECT_GT(err, 196608);
  // Hues.
  EXPECT_EQ(l.GetColorHueValue(0), 0);
  EXPECT_EQ(l.GetColorHueValue(3), 4);  // blue
  EXPECT_EQ(l.GetColorHueValue(9), 0);
  TFastColorLookup empty(nullptr, 0);
  EXPECT_EQ(empty.Lookup(1, 2, 3), -1);
}

}  // namespace
}  // namespace qel
