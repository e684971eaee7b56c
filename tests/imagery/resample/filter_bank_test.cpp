// The filter bank's layout and BuildFilterBank: exact sums, edge merging,
// the tap reservations when shrinking and enlarging, the one-tap forms, and
// the refusals of sizes and scales no bank can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "imagery/resample/resamplers.h"

namespace qel {
namespace {

struct TTap {
  int32_t Pos, Weight;
  bool operator==(const TTap&) const = default;
};

// The taps of destination sample i, up to its descriptor's max_tap.
std::vector<TTap> TapsOf(const TFilterBank& bank, int32_t i) {
  const int32_t d = i / bank.filter_per_desc, lane = i % bank.filter_per_desc;
  std::vector<TTap> taps;
  for (int32_t t = 0; t < bank.filters[d].max_tap; ++t)
    taps.push_back({bank.Position(d, t, lane), bank.Weight(d, t, lane)});
  while (!taps.empty() && taps.back().Weight == 0 && taps.back().Pos == 0) taps.pop_back();
  return taps;
}

TEST(FilterBank, AllocLaysOutDescriptorsAndZeroedAreas) {
  TFilterBank bank;
  ASSERT_TRUE(bank.alloc(10, 3, 4, true));
  EXPECT_EQ(bank.desc_count, 3);
  EXPECT_EQ(bank.filter_per_desc, 4);
  EXPECT_EQ(bank.filter_tap_count, 3);
  EXPECT_EQ(bank.desc_tap_count, 12);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(bank.filters[d].alloc_count, 24);
    EXPECT_EQ(bank.filters[d].interleave, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bank.filters[d].pos_weight) % 16, 0u);
    if (d > 0) {
      EXPECT_EQ(bank.filters[d].pos_weight - bank.filters[d - 1].pos_weight, 24);
    }
  }
  // The last descriptor's lanes 2 and 3 are all zero.
  for (int t = 0; t < 3; ++t)
    for (int lane : {2, 3}) EXPECT_EQ(bank.Position(2, t, lane) | bank.Weight(2, t, lane), 0);

  ASSERT_TRUE(bank.alloc(7, 2, 0, true));  // Fpd <= 0: one lane
  EXPECT_EQ(bank.filter_per_desc, 1);
  EXPECT_EQ(bank.desc_count, 7);
  ASSERT_TRUE(bank.alloc(0, 5, 4, true));
  EXPECT_EQ(bank.filters, nullptr);
  EXPECT_EQ(bank.desc_count, 0);
}

TEST(FilterBank, AllocRefusesBlocksBeyondTheThirtyTwoBitLimit) {
  TFilterBank bank;
  EXPECT_FALSE(bank.alloc(1 << 20, 1 << 10, 1, true));  // 8 GiB of taps
  EXPECT_EQ(bank.filters, nullptr);
  EXPECT_FALSE(bank.alloc(-1, 4, 1, true));
  EXPECT_FALSE(bank.alloc(4, 0, 1, true));
}

TEST(FilterBank, CopiesShareTheBlockUntilTheLastGoes) {
  TFilterBank a;
  ASSERT_TRUE(a.alloc(4, 2, 1, true));
  a.Weight(3, 1, 0) = 42;
  TFilterBank b = a;
  a.free();
  EXPECT_EQ(a.filters, nullptr);
  EXPECT_EQ(b.Weight(3, 1, 0), 42);  // still readable (ASan would catch a freed block)
}

// Every kernel at reductions and enlargements, both weight scales, one and
// eight lanes: the weights of each filter add up to exactly 1 << bits, every
// position is a clamped source index times pos_mul, and no two consecutive
// taps share a position.
TEST(FilterBank, EveryFilterSumsExactlyAndStaysInTheSource) {
  constexpr int32_t kPosMul = 3;
  for (int id = 0; id < kKernelCount; ++id) {
    const auto kernel = KernelClasses[id].Create();
    for (float scale : {0.1f, 0.5f, 0.6667f, 1.0f, 1.5f, 2.0f, 3.7f}) {
      for (uint8_t bits : {uint8_t{6}, uint8_t{8}}) {
        for (int32_t fpd : {1, 8}) {
          SCOPED_TRACE(::testing::Message()
                       << KernelClasses[id].ClassName << " scale " << scale << " bits " << int{bits} << " fpd " << fpd);
          const int32_t first = 2, last = 41;
          const auto n = static_cast<int32_t>(std::lround(40 * scale));
          TFilterBank bank;
          ASSERT_TRUE(BuildFilterBank(first, last, n, scale, *kernel, kPosMul, fpd, bank, bits));
          for (int32_t i = 0; i < n; ++i) {
            const std::vector<TTap> taps = TapsOf(bank, i);
            ASSERT_FALSE(taps.empty()) << i;
            ASSERT_LE(static_cast<int32_t>(taps.size()), bank.filter_tap_count) << i;
            int32_t sum = 0;
            for (size_t t = 0; t < taps.size(); ++t) {
              sum += taps[t].Weight;
              ASSERT_EQ(taps[t].Pos % kPosMul, 0);
              ASSERT_GE(taps[t].Pos, first * kPosMul);
              ASSERT_LE(taps[t].Pos, last * kPosMul);
              if (t > 0) {
                ASSERT_NE(taps[t].Pos, taps[t - 1].Pos) << i;
              }
            }
            ASSERT_EQ(sum, 1 << bits) << i;
          }
          ASSERT_LE(bank.filters[0].max_tap, bank.filter_tap_count);
        }
      }
    }
  }
}

// The build step by step, straight from its description: kernel values at
// every distance, rounded half to even, clamped and merged, the rest on the
// middle tap. The builder must give these taps bit for bit, also where it
// takes shortcuts (kernel values reused across repeating centres, inline
// rounding).
std::vector<TTap> ReferenceTaps(const TQelKernelBase& k, int32_t first, int32_t last, int32_t i, float scale,
                                int32_t pos_mul, int32_t reserved, uint8_t bits) {
  const int32_t one = 1 << bits;
  const float inv = 1.0f / scale;
  const bool shrinking = scale < 1;
  float radius = k.GetWidth() * inv;
  const int32_t clip = k.Width_Clip();
  const float budget = std::ceil(2 * radius) + (shrinking ? 1 : 2);
  const int32_t c = shrinking ? clip : (clip > 0 ? std::max(2, clip) : 0);
  if (c > 0 && c < budget) radius = static_cast<float>(c) / 2 - 1;
  const float center = (static_cast<float>(first) - 0.5f) + (static_cast<float>(i) + 0.5f) * inv;
  const auto left = static_cast<int32_t>(std::floor(center - radius));
  auto right = static_cast<int32_t>(std::ceil(center + radius));
  if (shrinking) right = std::max(left, right);
  std::vector<TTap> taps;
  int32_t rest = -one;
  for (int32_t j = left; j <= right; ++j) {
    float x = center - static_cast<float>(j);
    if (shrinking) x *= scale;
    const float f = k.Filter(x);
    const auto w = static_cast<int32_t>(
        std::nearbyint(shrinking ? f * static_cast<float>(one) * scale : f * static_cast<float>(one)));
    if (w == 0) continue;
    const int32_t p = std::clamp(j, first, last) * pos_mul;
    if (!taps.empty() && taps.back().Pos == p) {
      taps.back().Weight += w;
    } else if (static_cast<int32_t>(taps.size()) < reserved) {
      taps.push_back({p, w});
    } else {
      continue;
    }
    rest += w;
  }
  if (taps.empty()) return {{std::clamp(static_cast<int32_t>(std::floor(center)), first, last) * pos_mul, one}};
  if (rest != 0) taps[(taps.size() - 1) / 2].Weight -= rest;
  return taps;
}

TEST(FilterBank, BanksFollowTheBuildStepByStep) {
  struct Case {
    int Kernel;
    int32_t Src, Dst;
  };
  // Ratios whose centres repeat (1920 -> 1280, halving, doubling) and ones
  // whose centres never do; every kernel, the capped ones included.
  const Case cases[] = {{9, 1920, 1280}, {9, 1920, 1279}, {7, 1080, 720}, {7, 640, 1280}, {1, 400, 200},
                        {1, 200, 400},   {3, 1920, 1280}, {3, 300, 997},  {14, 600, 300}, {5, 777, 1280},
                        {0, 100, 33},    {2, 100, 301},   {4, 64, 48},    {6, 48, 64},    {8, 250, 99},
                        {10, 99, 250},   {11, 512, 384},  {12, 384, 512}, {13, 1000, 999}};
  for (const Case& c : cases) {
    const auto kernel = KernelClasses[c.Kernel].Create();
    const float scale = static_cast<float>(c.Dst) / static_cast<float>(c.Src);
    for (uint8_t bits : {uint8_t{6}, uint8_t{8}}) {
      SCOPED_TRACE(::testing::Message() << KernelClasses[c.Kernel].ClassName << " " << c.Src << " -> " << c.Dst
                                        << " bits " << int{bits});
      TFilterBank bank;
      ASSERT_TRUE(BuildFilterBank(0, c.Src - 1, c.Dst, scale, *kernel, 4, 2, bank, bits));
      for (int32_t i = 0; i < c.Dst; ++i)
        ASSERT_EQ(TapsOf(bank, i), ReferenceTaps(*kernel, 0, c.Src - 1, i, scale, 4, bank.filter_tap_count, bits)) << i;
    }
  }
}

// Halving with a kernel of width 2: radius 4, 9 taps reserved, and the
// sample centred at 3.5 reads the 8 samples 0 ... 7. Doubling: radius 1,
// 4 taps reserved, and the centre 0.25 reads -1 ... 2 at distances 1.25,
// 0.25, -0.75, -1.75.
TEST(FilterBank, ReservationsAndReachWhenShrinkingAndEnlarging) {
  TQelCubicKernel cubic;
  TFilterBank half;
  ASSERT_TRUE(BuildFilterBank(-3, 20, 10, 0.5f, cubic, 1, 1, half, 8));
  EXPECT_EQ(half.filter_tap_count, 9);
  const std::vector<TTap> at35 = TapsOf(half, 3);  // (-3 - 0.5) + 3.5 x 2 = 3.5
  ASSERT_EQ(at35.size(), 8u);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(at35[t].Pos, t);

  TQelSplineKernel spline;
  TFilterBank twice;
  ASSERT_TRUE(BuildFilterBank(-5, 10, 30, 2.0f, spline, 1, 1, twice, 8));
  EXPECT_EQ(twice.filter_tap_count, 4);
  const std::vector<TTap> at025 = TapsOf(twice, 11);  // (-5 - 0.5) + 11.5 / 2 = 0.25
  ASSERT_EQ(at025.size(), 4u);
  const float distances[] = {1.25f, 0.25f, -0.75f, -1.75f};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(at025[t].Pos, t - 1);
    EXPECT_NEAR(at025[t].Weight, 256 * spline.Filter(distances[t]), 1.0) << t;  // the rest may land on one tap
  }
}

TEST(FilterBank, EdgeTapsMergeOntoTheEdgeSample) {
  TQelLanczosKernel lanczos;
  TFilterBank bank;
  ASSERT_TRUE(BuildFilterBank(0, 9, 20, 2.0f, lanczos, 1, 1, bank, 6));
  const std::vector<TTap> first = TapsOf(bank, 0);  // centre -0.25: indices -2, -1 clamp onto 0
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].Pos, 0);
  EXPECT_NE(first[1].Pos, 0);
}

TEST(FilterBank, OneSampleSourceGivesOneFullTapEverywhere) {
  for (int id : {0, 7, 9, 14}) {
    const auto kernel = KernelClasses[id].Create();
    for (float scale : {0.25f, 1.0f, 8.0f}) {
      TFilterBank bank;
      ASSERT_TRUE(BuildFilterBank(5, 5, 9, scale, *kernel, 4, 4, bank, 8));
      for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(TapsOf(bank, i), (std::vector<TTap>{{20, 256}})) << id << " " << i;
    }
  }
}

TEST(FilterBank, PointAndFastBilinearKeepTheirTapCaps) {
  TQelFastBoxKernel point;
  TFilterBank shrink;
  ASSERT_TRUE(BuildFilterBank(0, 99, 50, 0.5f, point, 1, 1, shrink, 6));
  for (int32_t i = 0; i < 50; ++i) {
    const float center = -0.5f + (i + 0.5f) * 2.0f;
    EXPECT_EQ(TapsOf(shrink, i), (std::vector<TTap>{{static_cast<int32_t>(std::floor(center + 0.5f)), 64}})) << i;
  }
  TFilterBank enlarge;
  ASSERT_TRUE(BuildFilterBank(0, 9, 20, 2.0f, point, 1, 1, enlarge, 6));
  EXPECT_EQ(enlarge.filter_tap_count, 2);
  for (int32_t i = 0; i < 20; ++i) {
    const float center = -0.5f + (i + 0.5f) * 0.5f;
    const auto nearest = std::min(9, std::max(0, static_cast<int32_t>(std::floor(center + 0.5f))));
    EXPECT_EQ(TapsOf(enlarge, i), (std::vector<TTap>{{nearest, 64}})) << i;
  }
  TQelFastLinearKernel fast;
  for (float scale : {0.3f, 0.5f, 2.0f}) {
    TFilterBank bank;
    ASSERT_TRUE(BuildFilterBank(0, 39, 20, scale, fast, 1, 1, bank, 6));
    EXPECT_LE(bank.filter_tap_count, 2);
  }
}

// A kernel whose every weight rounds to 0.
class TFaintKernel : public TQelBoxKernel {
 public:
  float Filter(float) const override { return 0.001f; }
};

TEST(FilterBank, AllWeightsRoundingToZeroKeepTheNearestSample) {
  TFaintKernel faint;
  TFilterBank bank;
  ASSERT_TRUE(BuildFilterBank(0, 9, 20, 2.0f, faint, 2, 1, bank, 6));
  for (int32_t i = 0; i < 20; ++i) {
    const float center = -0.5f + (i + 0.5f) * 0.5f;
    const auto floor = std::max(0, static_cast<int32_t>(std::floor(center)));
    EXPECT_EQ(TapsOf(bank, i), (std::vector<TTap>{{2 * floor, 64}})) << i;
  }
}

// A kernel without a cut-off of its own reaches one index beyond the taps a
// reduction reserves (Coeff 0.2, width 3, halving: 14 candidates for 13
// slots). The bank keeps to its reservation and its sums.
TEST(FilterBank, KernelsWithoutCutOffStayWithinTheReservation) {
  TQELSinshKernel sinh;
  sinh.SetCoeff(0.2f);
  TFilterBank bank;
  ASSERT_TRUE(BuildFilterBank(0, 199, 100, 0.5f, sinh, 1, 1, bank, 6));
  EXPECT_EQ(bank.filter_tap_count, 13);
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_LE(bank.filters[i].max_tap, 13) << i;
    int32_t sum = 0;
    for (const TTap& t : TapsOf(bank, i)) sum += t.Weight;
    ASSERT_EQ(sum, 64) << i;
  }
}

TEST(FilterBank, KernelsWithoutWidthGiveOneTapBanks) {
  TQELSinshKernel sinh;
  sinh.SetWidth(0);
  TQelLanczosKernel lanczos;
  lanczos.SetWidth(-2);
  for (TQelKernelBase* k : {static_cast<TQelKernelBase*>(&sinh), static_cast<TQelKernelBase*>(&lanczos)}) {
    for (float scale : {0.5f, 2.0f}) {
      TFilterBank bank;
      ASSERT_TRUE(BuildFilterBank(0, 19, 10, scale, *k, 1, 2, bank, 6));
      EXPECT_EQ(bank.filter_tap_count, 1);
      for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(TapsOf(bank, i).size(), 1u);
    }
  }
}

TEST(FilterBank, RefusalsLeaveAnEmptyBank) {
  struct Case {
    const char* What;
    int32_t First, Last, Pixels;
    float Scale;
    int32_t PosMul;
    uint8_t Bits;
    bool Result;
  };
  const Case cases[] = {
      {"no destination samples", 0, 9, 0, 1.0f, 1, 6, false},
      {"negative count", 0, 9, -4, 1.0f, 1, 6, false},
      {"scale 0 is an empty success", 0, 9, 5, 0.0f, 1, 6, true},
      {"negative scale", 0, 9, 5, -0.5f, 1, 6, false},
      {"not a number", 0, 9, 5, std::nanf(""), 1, 6, false},
      {"infinite scale", 0, 9, 5, INFINITY, 1, 6, false},
      {"source backwards", 9, 0, 5, 1.0f, 1, 6, false},
      {"positions beyond 32 bits", 0, 1 << 20, 5, 1.0f, 1 << 12, 6, false},
      {"weights beyond 16 bits", 0, 9, 5, 1.0f, 1, 17, false},
      {"radius beyond any block", 0, 9, 5, 1e-30f, 1, 6, false},
  };
  TQelLanczosKernel lanczos;
  for (const Case& c : cases) {
    TFilterBank bank;
    ASSERT_TRUE(bank.alloc(3, 3, 1, true));
    EXPECT_EQ(BuildFilterBank(c.First, c.Last, c.Pixels, c.Scale, lanczos, c.PosMul, 1, bank, c.Bits), c.Result)
        << c.What;
    EXPECT_EQ(bank.filters, nullptr) << c.What;
    EXPECT_EQ(bank.desc_count, 0) << c.What;
  }
  TQELSinshKernel wide;  // no cap on its width
  wide.SetWidth(1e9f);
  TFilterBank bank;
  EXPECT_FALSE(BuildFilterBank(0, 99, 50, 0.5f, wide, 1, 1, bank, 6));
  // Lobes of some 250 times one: the loops' sums would leave 32 bits.
  TQelCubicKernel lobes;
  lobes.SetCoeff(-2000);
  EXPECT_FALSE(BuildFilterBank(0, 99, 150, 1.5f, lobes, 1, 1, bank, 6));
  EXPECT_EQ(bank.filters, nullptr);
  lobes.SetCoeff(-30);  // sharp, but its sums still fit
  EXPECT_TRUE(BuildFilterBank(0, 99, 150, 1.5f, lobes, 1, 1, bank, 6));
}

TEST(FilterBank, BuildTimeAddsUpPerKernel) {
  TQelLanczosKernel lanczos;
  EXPECT_EQ(lanczos.AddBuildTime(10, 25), 15);
  lanczos.ResetBuildTime();
  TFilterBank bank;
  ASSERT_TRUE(BuildFilterBank(0, 1919, 1280, 1280.0f / 1920, lanczos, 4, 2, bank, 6));
  EXPECT_GT(lanczos.Build_Time(), 0);
}

// Banks built from one kernel on several threads at once come out the same:
// the kernel's lock keeps the builds (and the build time) apart.
TEST(FilterBankThreads, OneKernelServesBuildsOnSeveralThreads) {
  TQelCubicKernel cubic;
  TFilterBank want;
  ASSERT_TRUE(BuildFilterBank(0, 639, 427, 427.0f / 640, cubic, 1, 8, want, 6));
  std::vector<TFilterBank> banks(4);
  std::vector<std::thread> threads;
  for (TFilterBank& b : banks)
    threads.emplace_back([&] { EXPECT_TRUE(BuildFilterBank(0, 639, 427, 427.0f / 640, cubic, 1, 8, b, 6)); });
  for (std::thread& t : threads) t.join();
  for (const TFilterBank& b : banks) {
    ASSERT_EQ(b.alloc_size, want.alloc_size);
    const size_t head =
        reinterpret_cast<const uint8_t*>(want.filters[0].pos_weight) - reinterpret_cast<const uint8_t*>(want.filters);
    EXPECT_EQ(std::memcmp(b.filters[0].pos_weight, want.filters[0].pos_weight, want.alloc_size - head), 0);
  }
}

}  // namespace
}  // namespace qel
