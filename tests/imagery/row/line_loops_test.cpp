// The line loops: every tier the host runs against a reference on random
// lines and banks (widths 1-67, tap counts 1-30, unaligned lines, guard
// bytes and page ends), the cases where tiers round differently, the
// deep-colour and 15-bit loops, and the selection by processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagery/row/line_loops_tiers.h"
#include "imagery/row/row_harness.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

using test::HostRuns;
using test::TestRng;
using test::TGuardedRow;
using test::TPageEndRow;
using test::TTier;

// The MMX and extended-3DNow! tiers are portable code and run everywhere.
constexpr TTier kPortable{"portable", 0};

constexpr int kMaxWidth = 67;
constexpr int kMaxTaps = 30;

// Weights adding up to 64 with a few negative lobes, as real kernels give;
// the positive ones stay below 80 so the 16-bit sums of the SIMD tiers hold
// them, as the bank's sums always do.
std::vector<int32_t> RandomWeights(std::mt19937& rng, int taps) {
  std::vector<int32_t> w(taps, 0);
  if (taps == 1) return {64};
  const int neg = static_cast<int>(rng() % 16);
  for (int i = 0; i < 64 + neg; ++i) ++w[rng() % taps];
  for (int i = 0; i < neg; ++i) --w[rng() % taps];
  return w;
}

// ---- vertical passes --------------------------------------------------------

struct TVerticalTier {
  const char* Name;
  TTier Tier;
  THLineProc Proc;
  int Channels;  // bytes a unit of Width
  bool Rounds;
};

const TVerticalTier kVerticalTiers[] = {
    {"Planar8 plain", test::kPlainTier, Planar8HLine_C, 1, false},
    {"Planar8 MMX", kPortable, Planar8HLine_MMX, 1, false},
    {"Planar8 SSE2", test::kSse2Tier, Planar8HLine_SSE2, 1, false},
    {"Planar8 SSE4.1", test::kSse41Tier, Planar8HLine_SSE41, 1, true},
    {"Planar8 AVX2", test::kAvx2Tier, Planar8HLine_AVX2, 1, true},
    {"Packed24 plain", test::kPlainTier, Packed24HLine_C, 3, false},
    {"Packed24 MMX", kPortable, Packed24HLine_MMX, 3, false},
    {"Packed24 SSE2", test::kSse2Tier, Packed24HLine_SSE2, 3, false},
    {"Packed32 plain", test::kPlainTier, Packed32HLine_C, 4, false},
    {"Packed32 MMX", kPortable, Packed32HLine_MMX, 4, true},
    {"Packed32 SSE2", test::kSse2Tier, Packed32HLine_SSE2, 4, false},
    {"Packed32 SSE4.1", test::kSse41Tier, Packed32HLine_SSE41, 4, false},
};

// A height-bank descriptor of `taps` random rows of a plane with `stride`.
TFilterBank VerticalBank(std::mt19937& rng, int taps, int rows, int stride) {
  TFilterBank bank;
  EXPECT_TRUE(bank.alloc(1, taps, 1, true));
  const std::vector<int32_t> w = RandomWeights(rng, taps);
  for (int k = 0; k < taps; ++k) {
    bank.Position(0, k, 0) = static_cast<int32_t>(rng() % rows) * stride;
    bank.Weight(0, k, 0) = w[k];
  }
  bank.filters[0].max_tap = taps;
  return bank;
}

std::vector<int16_t> VerticalReference(const uint8_t* src, int n, const TFilterDescriptor& d, bool rounds) {
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; ++i) {
    int32_t s = rounds ? 32 : 0;
    for (int k = 0; k < d.max_tap; ++k) s += src[d.pos_weight[2 * k] + i] * d.pos_weight[2 * k + 1];
    out[i] = static_cast<int16_t>(d.max_tap == 1 ? src[d.pos_weight[0] + i] : s >> 6);
  }
  return out;
}

TEST(LineLoops, VerticalPassesMatchTheReferenceAtEveryWidthAndTapCount) {
  for (const TVerticalTier& t : kVerticalTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    std::mt19937 rng = TestRng(1);
    constexpr int kRows = 12;
    const int stride = kMaxWidth * t.Channels + 5;
    TGuardedRow plane(static_cast<size_t>(kRows) * stride, 3);  // rows start unaligned
    plane.Randomize(rng);
    // Beyond 32 taps the SIMD passes fetch each weight as they go.
    for (int taps = 1; taps <= kMaxTaps + 10; ++taps) {
      TFilterBank bank = VerticalBank(rng, taps, kRows, stride);
      for (int width = 1; width <= kMaxWidth; ++width) {
        const int n = width * t.Channels;
        TGuardedRow line(2 * static_cast<size_t>(n), width % 2 == 0 ? 0 : 16);  // aligned as callers give it
        auto* dst = reinterpret_cast<int16_t*>(line.data());
        t.Proc(plane.data(), dst, width, bank.filters);
        const std::vector<int16_t> want = VerticalReference(plane.data(), n, bank.filters[0], t.Rounds);
        ASSERT_EQ(std::vector<int16_t>(dst, dst + n), want) << "taps " << taps << " width " << width;
        ASSERT_TRUE(line.GuardsIntact()) << "taps " << taps << " width " << width;
      }
    }
  }
}

// Two taps of weight 32 over the bytes 1 and 2: 96 / 64 truncates to 1; the
// tiers that round give 2. Checked apart from the reference, so a tier
// listed with the wrong rounding fails here.
TEST(LineLoops, VerticalTiersTruncateOrRoundAsTheirGroupSays) {
  for (const TVerticalTier& t : kVerticalTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    const int width = 17;  // a full SIMD group and leftovers
    const int n = width * t.Channels;
    std::vector<uint8_t> plane(2 * static_cast<size_t>(n));
    std::fill(plane.begin(), plane.begin() + n, 1);
    std::fill(plane.begin() + n, plane.end(), 2);
    TFilterBank bank;
    ASSERT_TRUE(bank.alloc(1, 2, 1, true));
    bank.Position(0, 1, 0) = n;
    bank.Weight(0, 0, 0) = bank.Weight(0, 1, 0) = 32;
    bank.filters[0].max_tap = 2;
    std::vector<int16_t> dst(n);
    t.Proc(plane.data(), dst.data(), width, bank.filters);
    EXPECT_EQ(dst, std::vector<int16_t>(n, t.Rounds ? 2 : 1));
  }
}

// ---- horizontal and 1:1 passes ---------------------------------------------

struct THorizontalTier {
  const char* Name;
  TTier Tier;
  TVLineProc Proc;
  int Channels;
  int Lanes;  // the interleave the routine expects
  bool Rounds;
  bool Clips;  // reads ClipL/ClipH (else saturates to 0 ... 255)
};

const THorizontalTier kHorizontalTiers[] = {
    {"Planar8 plain", test::kPlainTier, Planar8VLine_C, 1, 1, false, true},
    {"Planar8 MMX", kPortable, Planar8VLine_MMX, 1, 4, false, true},
    {"Planar8 SSE2", test::kSse2Tier, Planar8VLine_SSE2, 1, 8, false, true},
    {"Packed24 plain", test::kPlainTier, Packed24VLine_C, 3, 1, false, true},
    {"Packed24 MMX", kPortable, Packed24VLine_MMX, 3, 1, true, false},
    {"Packed24 Ex3DNow", kPortable, Packed24VLine_Ex3DNow, 3, 1, true, false},
    {"Packed24 SSE2", test::kSse2Tier, Packed24VLine_SSE2, 3, 2, false, false},
    {"Packed32 plain", test::kPlainTier, Packed32VLine_C, 4, 1, false, true},
    {"Packed32 MMX", kPortable, Packed32VLine_MMX, 4, 1, true, false},
    {"Packed32 SSE2", test::kSse2Tier, Packed32VLine_SSE2, 4, 2, false, false},
};

// A width bank of `width` lanes, `lanes` a descriptor, whose lanes have 1 to
// `taps` taps at random pixels of a source of src_pixels pixels (positions
// in samples: pixel x channels). Each descriptor runs over the most taps of
// its lanes; at least one lane has `taps`.
TFilterBank HorizontalBank(std::mt19937& rng, int width, int lanes, int taps, int src_pixels, int channels) {
  TFilterBank bank;
  EXPECT_TRUE(bank.alloc(width, taps, lanes, true));
  for (int i = 0; i < width; ++i) {
    const int d = i / lanes, lane = i % lanes;
    const int own = i == 0 ? taps : 1 + static_cast<int>(rng() % taps);
    const std::vector<int32_t> w = RandomWeights(rng, own);
    for (int k = 0; k < own; ++k) {
      bank.Position(d, k, lane) = static_cast<int32_t>(rng() % src_pixels) * channels;
      bank.Weight(d, k, lane) = w[k];
    }
    bank.filters[d].max_tap = std::max(bank.filters[d].max_tap, own);
  }
  return bank;
}

std::vector<uint8_t> HorizontalReference(const int16_t* src, int width, const TFilterBank& bank, int channels,
                                         bool rounds, int lo, int hi) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * channels);
  for (int x = 0; x < width; ++x) {
    const int d = x / bank.filter_per_desc, lane = x % bank.filter_per_desc;
    for (int c = 0; c < channels; ++c) {
      int32_t s = rounds ? 32 : 0;
      for (int k = 0; k < bank.filters[d].max_tap; ++k)
        s += src[bank.Position(d, k, lane) + c] * bank.Weight(d, k, lane);
      out[x * channels + c] = static_cast<uint8_t>(std::clamp(s >> 6, lo, hi));
    }
  }
  return out;
}

TEST(LineLoops, HorizontalPassesMatchTheReferenceAtEveryWidthAndTapCount) {
  for (const THorizontalTier& t : kHorizontalTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    std::mt19937 rng = TestRng(2);
    constexpr int kSrcPixels = 90;
    // Intermediate samples overshoot 0 ... 255 where kernel lobes ring.
    std::vector<int16_t> src(kSrcPixels * t.Channels);
    for (int16_t& v : src) v = static_cast<int16_t>(static_cast<int>(rng() % 385) - 64);
    for (int taps = 1; taps <= kMaxTaps; ++taps) {
      for (int width = 1; width <= kMaxWidth; ++width) {
        const TFilterBank bank = HorizontalBank(rng, width, t.Lanes, taps, kSrcPixels, t.Channels);
        const int lo = t.Clips ? static_cast<int>(rng() % 32) : 0;
        const int hi = t.Clips ? 200 + static_cast<int>(rng() % 56) : 255;
        TGuardedRow row(static_cast<size_t>(width) * t.Channels, 1);
        t.Proc(src.data(), row.data(), width, bank.filters, lo, hi);
        const std::vector<uint8_t> want = HorizontalReference(src.data(), width, bank, t.Channels, t.Rounds, lo, hi);
        ASSERT_EQ(std::vector<uint8_t>(row.data(), row.data() + row.size()), want)
            << "taps " << taps << " width " << width;
        ASSERT_TRUE(row.GuardsIntact()) << "taps " << taps << " width " << width;
      }
    }
  }
}

// Sums that leave the clip range, one-tap lanes included: -3 with ClipL 16
// gives 16, 260 with ClipH 235 gives 235, a one-tap sample of -5 gives ClipL.
TEST(LineLoops, Planar8HorizontalPassesClampToTheClipBounds) {
  const THorizontalTier* planar8[] = {&kHorizontalTiers[0], &kHorizontalTiers[1], &kHorizontalTiers[2]};
  for (const THorizontalTier* t : planar8) {
    if (!HostRuns(t->Tier)) continue;
    SCOPED_TRACE(t->Name);
    const std::vector<int16_t> src = {-3, 260, -5, 100};
    const int width = 11;  // one full SIMD descriptor and leftovers
    TFilterBank bank;
    ASSERT_TRUE(bank.alloc(width, 2, t->Lanes, true));
    for (int x = 0; x < width; ++x) {
      const int d = x / t->Lanes, lane = x % t->Lanes;
      // Lanes cycle through: two taps giving -3, two giving 260, one tap on -5.
      const int kind = x % 3;
      bank.Position(d, 0, lane) = kind;
      bank.Weight(d, 0, lane) = kind == 2 ? 64 : 32;
      if (kind != 2) {
        bank.Position(d, 1, lane) = kind;
        bank.Weight(d, 1, lane) = 32;
      }
      bank.filters[d].max_tap = std::max(bank.filters[d].max_tap, kind == 2 ? 1 : 2);
    }
    std::vector<uint8_t> dst(width);
    t->Proc(src.data(), dst.data(), width, bank.filters, 16, 235);
    for (int x = 0; x < width; ++x) EXPECT_EQ(dst[x], (x % 3 == 1) ? 235 : 16) << x;
  }
}

// ---- horizontal pass over tap runs ----------------------------------------------

// One descriptor of one lane with the given (position, weight) taps.
TFilterBank Taps(std::initializer_list<std::pair<int32_t, int32_t>> taps, int pixels = 1) {
  TFilterBank bank;
  EXPECT_TRUE(bank.alloc(pixels, static_cast<int32_t>(taps.size()), 1, true));
  for (int d = 0; d < pixels; ++d) {
    int k = 0;
    for (auto [p, w] : taps) {
      bank.Position(d, k, 0) = p;
      bank.Weight(d, k++, 0) = w;
    }
    bank.filters[d].max_tap = k;
  }
  return bank;
}

struct TRunsTier {
  const char* Name;
  TTier Tier;
  TVLineRunsProc Proc;
};

const TRunsTier kRunsTiers[] = {
    {"SSE2", test::kSse2Tier, Planar8VLineRuns_SSE2},
    {"AVX2", test::kAvx2Tier, Planar8VLineRuns_AVX2},
};

// A width bank shaped as the kernels' are: each lane's taps on neighbouring
// samples from a start anywhere in the line (the first and last samples
// included), a gap inside now and then, lanes of fewer taps than their
// descriptor's.
TFilterBank KernelLikeBank(std::mt19937& rng, int width, int lanes, int taps, int src_samples) {
  TFilterBank bank;
  EXPECT_TRUE(bank.alloc(width, taps, lanes, true));
  for (int i = 0; i < width; ++i) {
    const int d = i / lanes, lane = i % lanes;
    const int own = i == 0 ? taps : 1 + static_cast<int>(rng() % taps);
    const std::vector<int32_t> w = RandomWeights(rng, own);
    const int span = std::min(own, src_samples);
    const int first = i % 5 == 0   ? 0
                      : i % 5 == 1 ? src_samples - span
                                   : static_cast<int>(rng() % (src_samples - span + 1));
    int k = 0;
    for (int t = 0; t < own; ++t) {
      const int32_t pos = first + std::min(t, span - 1);
      // Now and then a tap inside skipped, as a weight rounded to 0 is: a gap
      // in the run (lanes keep two taps at least: one alone weighs 64).
      if (t > 0 && t < own - 1 && rng() % 7 == 0) continue;
      bank.Position(d, k, lane) = pos;
      bank.Weight(d, k, lane) = w[t];
      ++k;
    }
    bank.filters[d].max_tap = std::max(bank.filters[d].max_tap, k);
  }
  return bank;
}

TEST(LineLoops, HorizontalPassesOverTapRunsGiveThePlainPixels) {
  for (const TRunsTier& t : kRunsTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    std::mt19937 rng = TestRng(5);
    constexpr int kSrcSamples = 90;
    std::vector<int16_t> src(kSrcSamples);
    for (int16_t& v : src) v = static_cast<int16_t>(static_cast<int>(rng() % 385) - 64);
    // Tap counts on both sides of the runs of 8 and 16 samples and into the
    // longer ones.
    for (int lanes : {1, 8}) {
      for (int taps : {1, 2, 3, 5, 7, 8, 9, 12, 16, 17, 24, 30}) {
        for (int width = 1; width <= kMaxWidth; ++width) {
          const TFilterBank bank = KernelLikeBank(rng, width, lanes, taps, kSrcSamples);
          TTapRuns runs;
          ASSERT_TRUE(BuildTapRuns(bank, kSrcSamples, runs)) << "taps " << taps << " width " << width;
          const int lo = static_cast<int>(rng() % 32), hi = 200 + static_cast<int>(rng() % 56);
          TGuardedRow row(width, 1);
          t.Proc(src.data(), row.data(), width, runs, lo, hi);
          const std::vector<uint8_t> want = HorizontalReference(src.data(), width, bank, 1, false, lo, hi);
          ASSERT_EQ(std::vector<uint8_t>(row.data(), row.data() + width), want)
              << "lanes " << lanes << " taps " << taps << " width " << width;
          ASSERT_TRUE(row.GuardsIntact()) << "taps " << taps << " width " << width;
        }
      }
    }
  }
}

// Sums beyond the clip bounds and beyond 16 bits after the shift (a lane of
// large samples and weights), one-tap descriptors whose lanes hold weight 0
// (the plain pass weighs their sample 64): the plain pixels still.
TEST(LineLoops, HorizontalPassesOverTapRunsClampAsThePlainOneDoes) {
  for (const TRunsTier& t : kRunsTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    const std::vector<int16_t> src = {-3, 260, -5, 30000, 30000, 100, 7, 8, 9, 10};
    const int width = 19;  // two steps of eight and leftovers
    TFilterBank bank;
    ASSERT_TRUE(bank.alloc(width, 2, 8, true));
    for (int x = 0; x < 16; ++x) {
      const int d = x / 8, lane = x % 8;
      const int kind = x % 4;
      if (kind == 3) {
        bank.Position(d, 0, lane) = 3;  // 30000 x 120 + 30000 x 100: beyond 16 bits after the shift
        bank.Position(d, 1, lane) = 4;
        bank.Weight(d, 0, lane) = 120;
        bank.Weight(d, 1, lane) = 100;
      } else {
        bank.Position(d, 0, lane) = kind;
        bank.Position(d, 1, lane) = kind;
        bank.Weight(d, 0, lane) = bank.Weight(d, 1, lane) = 32;
      }
      bank.filters[d].max_tap = 2;
    }
    // The last descriptor: one tap; its lanes past the first keep weight 0.
    bank.Position(2, 0, 0) = 1;
    bank.Weight(2, 0, 0) = 64;
    bank.filters[2].max_tap = 1;
    TTapRuns runs;
    ASSERT_TRUE(BuildTapRuns(bank, static_cast<int32_t>(src.size()), runs));
    TGuardedRow row(width, 0);
    t.Proc(src.data(), row.data(), width, runs, 16, 235);
    const std::vector<uint8_t> want = HorizontalReference(src.data(), width, bank, 1, false, 16, 235);
    EXPECT_EQ(std::vector<uint8_t>(row.data(), row.data() + width), want);
    std::vector<uint8_t> plain(width);
    Planar8VLine_C(src.data(), plain.data(), width, bank.filters, 16, 235);
    EXPECT_EQ(std::vector<uint8_t>(row.data(), row.data() + width), plain);
    // One tap of 260, and two lanes of weight 0 that read sample 0 (-3).
    EXPECT_EQ(std::vector<uint8_t>(row.data() + 16, row.data() + 19), (std::vector<uint8_t>{235, 16, 16}));
    EXPECT_TRUE(row.GuardsIntact());
  }
}

TEST(LineLoops, TapRunsRefuseBanksTheyCannotHold) {
  struct Case {
    const char* What;
    std::initializer_list<std::pair<int32_t, int32_t>> Taps;
    int32_t SrcSamples;
    bool Builds;
  };
  const Case cases[] = {
      {"neighbouring taps", {{3, -4}, {4, 36}, {5, 36}, {6, -4}}, 40, true},
      {"a run as long as the line", {{0, 32}, {7, 32}}, 8, true},
      {"a line shorter than a run", {{0, 32}, {1, 32}}, 7, false},
      {"a position past the line", {{0, 32}, {40, 32}}, 40, false},
      {"a negative position", {{-1, 32}, {0, 32}}, 40, false},
      {"taps spread too far", {{0, 32}, {30, 32}}, 40, false},
      {"a weight beyond 16 bits", {{0, 40000}, {1, -39936}}, 40, false},
      {"magnitudes adding up to 2^16", {{0, 32767}, {1, -32768}, {2, 1}}, 40, false},
      {"magnitudes just below 2^16", {{0, 32767}, {1, -32768}}, 40, true},
  };
  for (const Case& c : cases) {
    const TFilterBank bank = Taps(c.Taps);
    TTapRuns runs;
    EXPECT_EQ(BuildTapRuns(bank, c.SrcSamples, runs), c.Builds) << c.What;
    EXPECT_EQ(runs.Empty(), !c.Builds) << c.What;
  }
  TTapRuns runs;
  EXPECT_FALSE(BuildTapRuns(TFilterBank{}, 40, runs));
}

struct TNoScaleTier {
  const char* Name;
  TTier Tier;
  TVLineProc Proc;
  int Channels;
};

const TNoScaleTier kNoScaleTiers[] = {
    {"Planar8 plain", test::kPlainTier, Planar8VLineNoScale_C, 1},
    {"Planar8 MMX", kPortable, Planar8VLineNoScale_MMX, 1},
    {"Planar8 SSE2", test::kSse2Tier, Planar8VLineNoScale_SSE2, 1},
    {"Packed24 plain", test::kPlainTier, Packed24VLineNoScale_C, 3},
    {"Packed24 MMX", kPortable, Packed24VLineNoScale_MMX, 3},
    {"Packed24 SSE2", test::kSse2Tier, Packed24VLineNoScale_SSE2, 3},
    {"Packed32 plain", test::kPlainTier, Packed32VLineNoScale_C, 4},
    {"Packed32 MMX", kPortable, Packed32VLineNoScale_MMX, 4},
    {"Packed32 SSE2", test::kSse2Tier, Packed32VLineNoScale_SSE2, 4},
};

TEST(LineLoops, NoScalePassesClampEverySampleOfTheLine) {
  for (const TNoScaleTier& t : kNoScaleTiers) {
    if (!HostRuns(t.Tier)) continue;
    SCOPED_TRACE(t.Name);
    std::mt19937 rng = TestRng(3);
    for (int width = 1; width <= kMaxWidth; ++width) {
      const int n = width * t.Channels;
      std::vector<int16_t> src(n);
      for (int16_t& v : src) v = static_cast<int16_t>(static_cast<int>(rng() % 900) - 300);
      src[0] = 300;
      if (n > 1) src[n - 1] = -4;
      const int lo = t.Channels == 1 ? 16 : 0, hi = t.Channels == 1 ? 235 : 255;
      TGuardedRow row(n, 1);
      t.Proc(src.data(), row.data(), width, nullptr, lo, hi);
      for (int i = 0; i < n; ++i) ASSERT_EQ(row.data()[i], std::clamp<int>(src[i], lo, hi)) << width << " " << i;
      ASSERT_TRUE(row.GuardsIntact()) << width;
    }
  }
}

// Lines that end where an inaccessible page begins: a tier that reads or
// writes one sample too far faults.
TEST(LineLoops, NoTierTouchesMemoryPastItsLines) {
  std::mt19937 rng = TestRng(4);
  for (int width : {1, 2, 3, 7, 8, 9, 16, 17, 33}) {
    SCOPED_TRACE(width);
    for (const TVerticalTier& t : kVerticalTiers) {
      if (!HostRuns(t.Tier)) continue;
      const int n = width * t.Channels;
      TPageEndRow plane(2 * static_cast<size_t>(n));  // two rows, the second ending at the page end
      std::memset(plane.data(), 200, plane.size());
      TFilterBank bank = VerticalBank(rng, 5, 2, n);
      bank.Position(0, 4, 0) = n;
      TPageEndRow line(2 * static_cast<size_t>(n));
      t.Proc(plane.data(), reinterpret_cast<int16_t*>(line.data()), width, bank.filters);
    }
    for (const THorizontalTier& t : kHorizontalTiers) {
      if (!HostRuns(t.Tier)) continue;
      TPageEndRow src(2 * static_cast<size_t>(width) * t.Channels);
      std::memset(src.data(), 0, src.size());
      TFilterBank bank = HorizontalBank(rng, width, t.Lanes, 4, width, t.Channels);
      bank.Position(0, 0, 0) = (width - 1) * t.Channels;  // the last source pixel
      TPageEndRow dst(static_cast<size_t>(width) * t.Channels);
      t.Proc(reinterpret_cast<const int16_t*>(src.data()), dst.data(), width, bank.filters, 0, 255);
    }
    for (const TRunsTier& t : kRunsTiers) {
      if (!HostRuns(t.Tier)) continue;
      // A source line of at least one run of 8, ending at the page end; the
      // last pixels' taps on its last samples.
      const int src_samples = std::max(width, 8);
      TPageEndRow src(2 * static_cast<size_t>(src_samples));
      std::memset(src.data(), 0, src.size());
      TFilterBank bank = KernelLikeBank(rng, width, 8, 4, src_samples);
      TTapRuns runs;
      ASSERT_TRUE(BuildTapRuns(bank, src_samples, runs));
      TPageEndRow dst(static_cast<size_t>(width));
      t.Proc(reinterpret_cast<const int16_t*>(src.data()), dst.data(), width, runs, 0, 255);
    }
    for (const TNoScaleTier& t : kNoScaleTiers) {
      if (!HostRuns(t.Tier)) continue;
      TPageEndRow src(2 * static_cast<size_t>(width) * t.Channels);
      std::memset(src.data(), 0, src.size());
      TPageEndRow dst(static_cast<size_t>(width) * t.Channels);
      t.Proc(reinterpret_cast<const int16_t*>(src.data()), dst.data(), width, nullptr, 0, 255);
    }
  }
}

// ---- deep colour and 15-bit RGB ----------------------------------------------

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

uint16_t WordAt(const uint8_t* p, int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// Vertical then horizontal Planar16 pass over a two-row, two-column source.
// Rows: row 0 = (a, b), row 1 = (c, d); vertical weights (wv0, wv1) on rows
// 0 and 1, horizontal weights (wh0, wh1) on columns 0 and 1.
uint16_t Planar16Through(uint16_t a, uint16_t b, uint16_t c, uint16_t d, int wv0, int wv1, int wh0, int wh1, int lo,
                         int hi) {
  const std::vector<uint8_t> src = Words({a, b, c, d});
  const TFilterBank v = Taps({{0, wv0}, {2, wv1}});  // rows 2 samples apart
  alignas(16) int32_t line[2];
  Planar16HLine_C(src.data(), reinterpret_cast<int16_t*>(line), 2, v.filters);
  const TFilterBank h = Taps({{0, wh0}, {1, wh1}});
  uint8_t out[2];
  Planar16VLine_C(reinterpret_cast<const int16_t*>(line), out, 1, h.filters, lo, hi);
  return WordAt(out, 0);
}

TEST(LineLoops, Planar16KeepsFlatAreasAndClampsToTheSampleRange) {
  struct Case {
    const char* What;
    uint16_t a, b, c, d;
    int wv0, wv1, wh0, wh1, lo, hi;
    uint16_t Want;
  };
  const Case cases[] = {
      {"flat 16-bit white", 65535, 65535, 65535, 65535, 300, -44, 128, 128, 0, 65535, 65535},
      {"flat 10-bit white", 1023, 1023, 1023, 1023, 128, 128, 300, -44, 0, 1023, 1023},
      {"unsigned samples average", 40000, 40000, 20000, 20000, 128, 128, 256, 0, 0, 65535, 30000},
      {"overshoot at a bright edge", 1023, 0, 1023, 0, 256, 0, 300, -44, 0, 1023, 1023},
      {"undershoot at a dark edge", 0, 1023, 0, 1023, 256, 0, 300, -44, 0, 1023, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Planar16Through(c.a, c.b, c.c, c.d, c.wv0, c.wv1, c.wh0, c.wh1, c.lo, c.hi), c.Want) << c.What;
}

TEST(LineLoops, Planar16OneTapAndNoScaleGiveTheSourceBack) {
  const std::vector<uint8_t> src = Words({0, 1, 512, 1023, 65535});
  const TFilterBank v = Taps({{0, 256}});
  alignas(16) int32_t line[5];
  Planar16HLine_C(src.data(), reinterpret_cast<int16_t*>(line), 5, v.filters);
  EXPECT_EQ(line[4], 65535 * 256);
  uint8_t out[10];
  Planar16VLineNoScale_C(reinterpret_cast<const int16_t*>(line), out, 5, nullptr, 0, 65535);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), src);
}

TEST(LineLoops, Planar16HorizontalPassRefusesInterleavedBanks) {
  TFilterBank h;
  ASSERT_TRUE(h.alloc(2, 1, 2, true));
  int32_t line[2] = {};
  uint8_t out[4];
  try {
    Planar16VLine_C(reinterpret_cast<const int16_t*>(line), out, 2, h.filters, 0, 1023);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.ShortText(), "This is working only if interleave is = 1");
  }
}

TEST(LineLoops, Rgb15PassesKeepChannelsInRangeAndSetTheTopBit) {
  struct Case {
    const char* What;
    uint16_t Pixel;
    int32_t W0, W1;  // vertical weights on the pixel and on a black row
    uint16_t Want;
  };
  const Case cases[] = {
      {"white", 0x7FFF, 64, 0, 0xFFFF},
      {"black", 0x0000, 64, 0, 0x8000},
      {"negative sums give 0", 0x7C1F, -32, 96, 0x8000},
      {"sums above 31 x 64 give 31", 0x7C1F, 96, -32, 0xFC1F},
      {"channels apart", 0x4210, 64, 0, 0xC210},  // 16, 16, 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<uint8_t> src = Words({c.Pixel, 0x0000});  // row 0, row 1 (2 bytes apart)
    const TFilterBank v = Taps({{0, c.W0}, {2, c.W1}});
    int16_t line[3];
    Rgb15HLine_C(src.data(), line, 1, v.filters);
    const TFilterBank h = Taps({{0, 64}});
    uint8_t out[2], same[2];
    Rgb15VLine_C(line, out, 1, h.filters, 0, 0);
    Rgb15VLineNoScale_C(line, same, 1, nullptr, 0, 0);
    EXPECT_EQ(WordAt(out, 0), c.Want);
    EXPECT_EQ(WordAt(same, 0), c.Want);
  }
}

// The bound of the 16-bit lanes: weights the splat table reaches, vertical
// sums of 8-bit rows, and horizontal sums over what those can give.
TEST(LineLoops, SixteenBitLanesHoldUpToTheirBound) {
  struct Case {
    const char* What;
    std::initializer_list<std::pair<int32_t, int32_t>> Vertical, Horizontal;
    bool Holds;
  };
  const Case cases[] = {
      {"one full tap each way", {{0, 64}}, {{0, 64}}, true},
      {"a weight beyond the splat table", {{0, 257}, {1, -193}}, {{0, 64}}, false},
      {"vertical sums of 255 x 128 fit", {{0, 128}, {1, -64}}, {{0, 64}}, true},
      {"vertical sums of 255 x 129 do not", {{0, 129}, {1, -65}}, {{0, 64}}, false},
      {"horizontal lobes over the vertical overshoot", {{0, 128}, {1, -64}}, {{0, 96}, {1, -32}}, false},
  };
  for (const Case& c : cases) {
    const TFilterBank v = Taps(c.Vertical), h = Taps(c.Horizontal);
    EXPECT_EQ(SixteenBitLanesHold({&v}, {&h}), c.Holds) << c.What;
  }
  const TFilterBank empty;
  EXPECT_TRUE(SixteenBitLanesHold({&empty}, {&empty}));
}

// ---- selection and splat table ---------------------------------------------

TEST(LineLoops, SelectionFollowsTheProcessorsFeatures) {
  struct Case {
    const char* What;
    uint32_t Flags;
    THLineProc P8V;
    TVLineProc P8H, P8N;
    THLineProc P24V;
    TVLineProc P24H, P24N;
    THLineProc P32V;
    TVLineProc P32H, P32N;
    uint8_t I8, I24, I32;
    TVLineRunsProc P8Runs;
  };
  constexpr uint32_t kSse41 = cfMmx | cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41;
  const Case cases[] = {
      {"none", 0, Planar8HLine_C, Planar8VLine_C, Planar8VLineNoScale_C, Packed24HLine_C, Packed24VLine_C,
       Packed24VLineNoScale_C, Packed32HLine_C, Packed32VLine_C, Packed32VLineNoScale_C, 1, 1, 1, nullptr},
      {"mmx", cfMmx, Planar8HLine_MMX, Planar8VLine_MMX, Planar8VLineNoScale_MMX, Packed24HLine_MMX, Packed24VLine_MMX,
       Packed24VLineNoScale_MMX, Packed32HLine_MMX, Packed32VLine_MMX, Packed32VLineNoScale_MMX, 4, 1, 1, nullptr},
      {"mmx + extended 3DNow!", cfMmx | cfEx3DNow, Planar8HLine_MMX, Planar8VLine_MMX, Planar8VLineNoScale_MMX,
       Packed24HLine_MMX, Packed24VLine_Ex3DNow, Packed24VLineNoScale_MMX, Packed32HLine_MMX, Packed32VLine_MMX,
       Packed32VLineNoScale_MMX, 4, 1, 1, nullptr},
      {"extended 3DNow! alone", cfEx3DNow, Planar8HLine_C, Planar8VLine_C, Planar8VLineNoScale_C, Packed24HLine_C,
       Packed24VLine_Ex3DNow, Packed24VLineNoScale_C, Packed32HLine_C, Packed32VLine_C, Packed32VLineNoScale_C, 1, 1, 1,
       nullptr},
      {"sse2 + extended 3DNow!", cfMmx | cfEx3DNow | cfSse | cfSse2, Planar8HLine_SSE2, Planar8VLine_SSE2,
       Planar8VLineNoScale_SSE2, Packed24HLine_SSE2, Packed24VLine_SSE2, Packed24VLineNoScale_SSE2, Packed32HLine_SSE2,
       Packed32VLine_SSE2, Packed32VLineNoScale_SSE2, 8, 2, 2, Planar8VLineRuns_SSE2},
      {"sse4.1", kSse41, Planar8HLine_SSE41, Planar8VLine_SSE2, Planar8VLineNoScale_SSE2, Packed24HLine_SSE2,
       Packed24VLine_SSE2, Packed24VLineNoScale_SSE2, Packed32HLine_SSE41, Packed32VLine_SSE2,
       Packed32VLineNoScale_SSE2, 8, 2, 2, Planar8VLineRuns_SSE2},
      {"avx2", kSse41 | cfSse42 | cfAvx | cfAvx2, Planar8HLine_AVX2, Planar8VLine_SSE2, Planar8VLineNoScale_SSE2,
       Packed24HLine_SSE2, Packed24VLine_SSE2, Packed24VLineNoScale_SSE2, Packed32HLine_SSE41, Packed32VLine_SSE2,
       Packed32VLineNoScale_SSE2, 8, 2, 2, Planar8VLineRuns_AVX2},
      // The AVX2 vertical pass rounds as the SSE4.1 one: never without it.
      {"avx2 without sse4.1", cfMmx | cfSse | cfSse2 | cfAvx | cfAvx2, Planar8HLine_SSE2, Planar8VLine_SSE2,
       Planar8VLineNoScale_SSE2, Packed24HLine_SSE2, Packed24VLine_SSE2, Packed24VLineNoScale_SSE2, Packed32HLine_SSE2,
       Packed32VLine_SSE2, Packed32VLineNoScale_SSE2, 8, 2, 2, Planar8VLineRuns_AVX2},
      // AVX2 instructions the system does not save the registers of.
      {"avx2 without the system's AVX", kSse41 | cfAvx2, Planar8HLine_SSE41, Planar8VLine_SSE2,
       Planar8VLineNoScale_SSE2, Packed24HLine_SSE2, Packed24VLine_SSE2, Packed24VLineNoScale_SSE2, Packed32HLine_SSE41,
       Packed32VLine_SSE2, Packed32VLineNoScale_SSE2, 8, 2, 2, Planar8VLineRuns_SSE2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TLineLoopTable t = SelectLineLoops(TCpuFeatureSet{c.Flags});
    EXPECT_EQ(t.Planar8HLineProc, c.P8V);
    EXPECT_EQ(t.Planar8VLineProc, c.P8H);
    EXPECT_EQ(t.Planar8VLineNoScaleProc, c.P8N);
    EXPECT_EQ(t.Packed24HLineProc, c.P24V);
    EXPECT_EQ(t.Packed24VLineProc, c.P24H);
    EXPECT_EQ(t.Packed24VLineNoScaleProc, c.P24N);
    EXPECT_EQ(t.Packed32HLineProc, c.P32V);
    EXPECT_EQ(t.Packed32VLineProc, c.P32H);
    EXPECT_EQ(t.Packed32VLineNoScaleProc, c.P32N);
    EXPECT_EQ(t.Planar8Interleave, c.I8);
    EXPECT_EQ(t.Packed24Interleave, c.I24);
    EXPECT_EQ(t.Packed32Interleave, c.I32);
    EXPECT_EQ(t.Planar8VLineRunsProc, c.P8Runs);
    // The deep-colour and 15-bit loops are plain everywhere.
    EXPECT_EQ(t.Planar16HLineProc, Planar16HLine_C);
    EXPECT_EQ(t.Planar16VLineProc, Planar16VLine_C);
    EXPECT_EQ(t.Planar16VLineNoScaleProc, Planar16VLineNoScale_C);
    EXPECT_EQ(t.Rgb15HLineProc, Rgb15HLine_C);
    EXPECT_EQ(t.Rgb15VLineProc, Rgb15VLine_C);
    EXPECT_EQ(t.Rgb15VLineNoScaleProc, Rgb15VLineNoScale_C);
  }
}

TEST(LineLoops, TheUnitInstallsTheSelectionOfTheRunsFeatures) {
  const TLineLoopTable want = SelectLineLoops(ActiveCpuFeatures());
  const TLineLoopTable& got = LineLoops();
  const std::vector<void*> a = {
      reinterpret_cast<void*>(got.Planar8HLineProc),  reinterpret_cast<void*>(got.Planar8VLineProc),
      reinterpret_cast<void*>(got.Packed24VLineProc), reinterpret_cast<void*>(got.Packed32HLineProc),
      reinterpret_cast<void*>(got.Packed32VLineProc), reinterpret_cast<void*>(got.Planar8VLineRunsProc)};
  const std::vector<void*> b = {
      reinterpret_cast<void*>(want.Planar8HLineProc),  reinterpret_cast<void*>(want.Planar8VLineProc),
      reinterpret_cast<void*>(want.Packed24VLineProc), reinterpret_cast<void*>(want.Packed32HLineProc),
      reinterpret_cast<void*>(want.Packed32VLineProc), reinterpret_cast<void*>(want.Planar8VLineRunsProc)};
  EXPECT_EQ(a, b);
  EXPECT_EQ(got.Planar8Interleave, want.Planar8Interleave);
  EXPECT_EQ(got.Packed32Interleave, want.Packed32Interleave);
}

TEST(LineLoops, SplatTableHoldsFourCopiesOfEveryValue) {
  const TSplatEntry* splat = SplatCenter();
  for (int v : {-256, -1, 0, 1, 64, 256})
    for (int16_t copy : splat[v].v) EXPECT_EQ(copy, v);
}

}  // namespace
}  // namespace qel
