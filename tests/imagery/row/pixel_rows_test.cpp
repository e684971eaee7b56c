// The subsampler, the pair split and merge and the deinterlace filter, every
// tier against the plain routine (exact) or a model of its blocks (the filter's
// bounds), with guarded and page-end rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imagery/row/pixel_test_variants.h"

namespace qel::test {
namespace {

// ---- SubSampleProc
class SubSampleRows : public ::testing::TestWithParam<TVariant<TSubSampleFn>> {};

struct TShifts {
  int X, Y;
};
// The six boxes, with shifts whose low bits name them, and some that name none.
const TShifts kBoxes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 2}, {4, 1}, {6, 6}};
const TShifts kNoBoxes[] = {{2, 1}, {0, 2}, {1, 2}, {3, 0}, {0, 3}, {3, 3}, {2, 3}, {6, 5}};

TEST_P(SubSampleRows, GiveThePlainAveragesForEveryBoxWidthAndStride) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(20);
  for (const TShifts sh : kBoxes) {
    const int cols = 1 << (sh.X & 3), rows = 1 << (sh.Y & 3);
    for (const int width : RowWidths(16)) {
      const size_t rowBytes = size_t(width) * cols;
      for (const int direction : {1, -1}) {
        // Source rows `stride` apart, the last one ending at a page end (for a
        // negative stride the first row is the last in memory).
        const int32_t stride = direction * static_cast<int32_t>(rowBytes + 3);
        TPageEndRow src(size_t(std::abs(stride)) * (rows - 1) + rowBytes);
        for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(rng());
        const uint8_t* first = direction > 0 ? src.data() : src.data() + size_t(-stride) * (rows - 1);
        TGuardedRow want(width), got(width, 5);
        SubSample_C(first, want.data(), width, stride, sh.X, sh.Y);
        v.Proc(first, got.data(), width, stride, sh.X, sh.Y);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), width))
            << "shifts " << sh.X << "," << sh.Y << " width " << width << " stride " << stride;
        ASSERT_TRUE(got.GuardsIntact()) << "width " << width;
      }
    }
  }
}

TEST_P(SubSampleRows, AverageByTruncationAndLeaveDstForAnyOtherBox) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  // (2, 0) over 4, 8, 12, 16 gives 10; (1, 1) over 1, 2 / 3, 5 gives 11 >> 2 = 2.
  const uint8_t quad[4] = {4, 8, 12, 16};
  const uint8_t box[2][2] = {{1, 2}, {3, 5}};
  uint8_t out = 0;
  v.Proc(quad, &out, 1, 4, 2, 0);
  EXPECT_EQ(out, 10);
  v.Proc(&box[0][0], &out, 1, 2, 1, 1);
  EXPECT_EQ(out, 2);
  // Every box at once over a row long enough for the blocks: rows of 255 and 254.
  std::vector<uint8_t> rows(4 * 64 * 4);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = (i & 1) ? 255 : 254;
  std::vector<uint8_t> dst(64);
  v.Proc(rows.data(), dst.data(), 64, 256, 2, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 254));  // (8 * 255 + 8 * 254) >> 4
  for (const TShifts sh : kNoBoxes) {
    std::vector<uint8_t> untouched(40, 0x77);
    v.Proc(rows.data(), untouched.data(), 40, 256, sh.X, sh.Y);
    EXPECT_EQ(untouched, std::vector<uint8_t>(40, 0x77)) << "shifts " << sh.X << "," << sh.Y;
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, SubSampleRows, ::testing::ValuesIn(SubSampleVariants()), TVariantName());

// ---- SplitUVProc and MergeUVProc
class SplitUVRows : public ::testing::TestWithParam<TVariant<TSplitUVFn>> {};

TEST_P(SplitUVRows, SendEvenBytesToUAndOddToV) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(21);
  for (const int n : RowWidths(16)) {
    TPageEndRow src(2 * size_t(n));
    for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(rng());
    TGuardedRow u(n, 1), w(n, 6);
    v.Proc(src.data(), u.data(), w.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(u.data()[i], src.data()[2 * i]) << "count " << n << " at " << i;
      ASSERT_EQ(w.data()[i], src.data()[2 * i + 1]) << "count " << n << " at " << i;
    }
    ASSERT_TRUE(u.GuardsIntact() && w.GuardsIntact()) << "count " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, SplitUVRows, ::testing::ValuesIn(SplitUVVariants()), TVariantName());

class MergeUVRows : public ::testing::TestWithParam<TVariant<TMergeUVFn>> {};

TEST_P(MergeUVRows, InterleaveUAndV) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(22);
  for (const int n : RowWidths(16)) {
    TPageEndRow u(n), w(n);
    for (int i = 0; i < n; ++i) {
      u.data()[i] = static_cast<uint8_t>(rng());
      w.data()[i] = static_cast<uint8_t>(rng());
    }
    TGuardedRow dst(2 * size_t(n), 3);
    v.Proc(dst.data(), u.data(), w.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(dst.data()[2 * i], u.data()[i]) << "count " << n << " at " << i;
      ASSERT_EQ(dst.data()[2 * i + 1], w.data()[i]) << "count " << n << " at " << i;
    }
    ASSERT_TRUE(dst.GuardsIntact()) << "count " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, MergeUVRows, ::testing::ValuesIn(MergeUVVariants()), TVariantName());

TEST(DeinterleaveUVRows, SplitsEachRowAndFollowsEveryStride) {
  // Three rows of four pairs; U rows top-down, V rows bottom-up.
  const uint8_t src[3][10] = {
      {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, {11, 12, 13, 14, 15, 16, 17, 18, 0, 0}, {21, 22, 23, 24, 25, 26, 27, 28, 0, 0}};
  uint8_t u[3][5] = {}, v[3][6] = {};
  DeinterleaveUVRows(&src[0][0], 10, &u[0][0], 5, &v[2][0], -6, 4, 3);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(u[r][i], 10 * r + 2 * i + 1);
      EXPECT_EQ(v[2 - r][i], 10 * r + 2 * i + 2);
    }
  EXPECT_EQ(u[0][4], 0);  // nothing past Count
  EXPECT_EQ(v[0][4], 0);
}

// ---- DeinterlaceLineProc
int Filter(const uint8_t* const r[5], int i) {
  return (-r[0][i] + 4 * r[1][i] + 2 * r[2][i] + 4 * r[3][i] - r[4][i] + 4) >> 3;
}

// The plain filter bounded by Low and High and then by a byte's range; the
// SIMD tiers' blocks (all but the last Count mod 8 outputs) by 0 ... 255 alone.
std::vector<uint8_t> ExpectedDeinterlace(const TTier& tier, const uint8_t* const r[5], int n, int low, int high) {
  std::vector<uint8_t> out(n);
  const int blocks = IsPlain(tier) ? 0 : n / 8 * 8;
  for (int i = 0; i < n; ++i) {
    int v = Filter(r, i);
    if (i >= blocks) v = std::max(low, std::min(high, v));
    out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return out;
}

class DeinterlaceRows : public ::testing::TestWithParam<TVariant<TDeinterlaceLineFn>> {};

TEST_P(DeinterlaceRows, FilterFiveRowsWithTheirTiersBounds) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(23);
  struct TBounds {
    int Low, High;
  };
  // The full range, a video range, bounds outside a byte, and Low above High.
  const TBounds kBounds[] = {{0, 255}, {16, 235}, {-40, 400}, {120, 60}};
  for (const int n : RowWidths(32)) {
    TPageEndRow row0(n), row1(n), row2(n), row3(n), row4(n);
    uint8_t* rows[5] = {row0.data(), row1.data(), row2.data(), row3.data(), row4.data()};
    for (const TBounds b : kBounds) {
      for (const bool extreme : {false, true}) {
        // Extreme rows (0 and 255 only) drive the sum below 0 and past 255 * 8.
        for (auto* r : rows)
          for (int i = 0; i < n; ++i) r[i] = extreme ? ((rng() & 1) ? 255 : 0) : static_cast<uint8_t>(rng());
        TGuardedRow dst(n, 2);
        v.Proc(rows[0], rows[1], rows[2], rows[3], rows[4], dst.data(), n, b.Low, b.High);
        ASSERT_EQ(ExpectedDeinterlace(v.Tier, rows, n, b.Low, b.High), std::vector<uint8_t>(dst.data(), dst.data() + n))
            << "count " << n << " bounds " << b.Low << ".." << b.High;
        ASSERT_TRUE(dst.GuardsIntact()) << "count " << n;
      }
    }
  }
  // Five constant rows of v give v.
  for (const int value : {0, 1, 77, 254, 255}) {
    const std::vector<uint8_t> c(40, static_cast<uint8_t>(value));
    std::vector<uint8_t> out(40);
    v.Proc(c.data(), c.data(), c.data(), c.data(), c.data(), out.data(), 40, 0, 255);
    EXPECT_EQ(out, c);
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, DeinterlaceRows, ::testing::ValuesIn(DeinterlaceLineVariants()), TVariantName());

}  // namespace
}  // namespace qel::test
