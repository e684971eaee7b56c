#include "imagery/color_quantization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "imagery/fast_color_lookup.h"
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

// Each colour of a picture has a near neuron when the network has room: four
// colours in sixteen neurons, black and white in four (the neighbourhood of
// 32 pulls a small network together only while it shrinks).
TEST(Quantizers, TheNetworkLearnsAFewColours) {
  const uint32_t c[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF};
  for (const auto& [colours, kinds] : {std::pair{16, 4}, {4, 2}, {0, 2}}) {
    const int k = kinds;
    TQelPictureBase p = Picture(80, 60, [&](int32_t x, int32_t y) { return c[(x / 10 + y / 10) % k]; });
    TNeuronalQuantizer q(colours);
    q.ProcessPicture(p);
    p.free();
    TBGRA pal[256];
    const int32_t n = q.GetColors(pal);
    ASSERT_EQ(n, std::max(colours, 1));
    if (colours == 0) continue;
    TFastColorLookup lookup(pal, n);
    for (int i = 0; i < kinds; ++i) {
      const TBGRA w = TBGRA::From(c[i]);
      EXPECT_LE(pal[lookup.Lookup(w.R, w.G, w.B)].BGR_distance(w), 3u * 24 * 24) << colours << " " << std::hex << c[i];
    }
  }
}

// The network's learning written out for an opaque BGRA32 picture without
// padding (gamma 1, sampling factor 8): the neurons as B, G, R, A in
// double precision.
std::vector<std::array<double, 4>> NetworkModel(const TQelPictureBase& pic, int colors) {
  struct TNeuron {
    double a, b, g, r, freq, bias;
  };
  std::vector<TNeuron> net(static_cast<size_t>(colors));
  for (int i = 0; i < colors; ++i) {
    const double v = 256 * i / colors;
    net[i] = {i <= 15 ? 16.0 * i : 255.0, v, v, v, 1.0 / colors, 0};
  }
  const int64_t n = int64_t{pic.width} * pic.height, samples = std::max<int64_t>(1, n / 8);
  const int64_t interval = std::max<int64_t>(1, samples / 100);
  const int64_t prime = n % 499 ? 499 : n % 491 ? 491 : n % 487 ? 487 : 503;
  double alpha = 1024, radius = 32;
  const int alphadec = (8 - 1) / 3 + 30;
  const auto toward = [](TNeuron& t, const double (&c)[4], double f) {
    t.a += f * (c[0] - t.a), t.b += f * (c[1] - t.b), t.g += f * (c[2] - t.g), t.r += f * (c[3] - t.r);
  };
  int64_t at = 0;
  for (int64_t i = 0; i < samples; ++i, at = (at + prime) % n) {
    const uint8_t* px = pic.data[0] + 4 * at;  // B, G, R, A
    const double c[4] = {255, double(px[0]), double(px[1]), double(px[2])};
    double best = 1 << 30, best_biased = 1 << 30;
    int nearest = 0, winner = 0;
    for (int j = 0; j < colors; ++j) {
      TNeuron& t = net[j];
      const double d = std::fabs(t.a - c[0]) + std::fabs(t.b - c[1]) + std::fabs(t.g - c[2]) + std::fabs(t.r - c[3]);
      if (d < best) best = d, nearest = j;
      if (d - t.bias < best_biased) best_biased = d - t.bias, winner = j;
      const double loss = t.freq / 1024;
      t.freq -= loss;
      t.bias += loss * 1024;
    }
    net[nearest].freq += 1.0 / 1024;
    net[nearest].bias -= 1;
    toward(net[winner], c, alpha / 1024);
    const int r = static_cast<int>(radius);
    for (int k = 0; r >= 2 && k < r; ++k) {
      const double f = std::floor(alpha * (r * r - k * k) * 256 / (r * r)) / 262144;
      if (winner + 1 + k <= std::min(colors - 1, winner + r)) toward(net[winner + 1 + k], c, f);
      if (winner - 1 - k >= std::max(0, winner - r)) toward(net[winner - 1 - k], c, f);
    }
    if ((i + 1) % interval == 0) alpha -= alpha / alphadec, radius -= radius / 30;
  }
  std::vector<std::array<double, 4>> out;
  for (const TNeuron& t : net) out.push_back({t.b, t.g, t.r, t.a});
  return out;
}

// The palette the network learns is the model's, rounded, for networks
// smaller and larger than the neighbourhood of 32 it starts with.
TEST(Quantizers, TheNetworkFollowsItsLearningRule) {
  const uint32_t c[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF};
  TQelPictureBase checks = Picture(80, 60, [&](int32_t x, int32_t y) { return c[(x / 10 + y / 10) % 4]; });
  TQelPictureBase ramp = Picture(64, 48, [](int32_t x, int32_t y) { return 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | 77; });
  for (const TQelPictureBase* pic : {&checks, &ramp})
    for (const int colours : {4, 16, 64, 256}) {
      SCOPED_TRACE(testing::Message() << colours << " colours, picture " << (pic == &checks ? "checks" : "ramp"));
      TNeuronalQuantizer q(colours);
      q.ProcessPicture(*pic);
      TBGRA pal[256];
      ASSERT_EQ(q.GetColors(pal), colours);
      const auto model = NetworkModel(*pic, colours);
      for (int i = 0; i < colours; ++i) {
        const uint8_t got[4] = {pal[i].B, pal[i].G, pal[i].R, pal[i].A};
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(got[ch], std::clamp(model[i][ch], 0.0, 255.0), 0.5 + 1e-9) << "neuron " << i << " channel " << ch;
      }
    }
  checks.free();
  ramp.free();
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
