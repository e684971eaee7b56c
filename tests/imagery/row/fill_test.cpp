#include "imagery/row/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagery/row/row_harness.h"

namespace qel::fast_fill {
namespace {

using test::TGuardedRow;
using test::TTier;

// One tier of the three fills, with its threshold form where it has one.
struct TFillTier {
  TTier Tier;
  TFillBytesProc Bytes;
  TFillDWordsProc DWords;
  TFillZeroProc Zero;
  void (*DWordsThreshold)(void*, size_t, uint32_t, size_t);
};

const TFillTier kTiers[] = {
    {test::kPlainTier, FillBytes_C, FillDWords_C, FillZero_C, nullptr},
    {test::kSse2Tier, FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2, FillDWordsThreshold_SSE2},
    {test::kAvx2Tier, FillBytes_AVX2, FillDWords_AVX2, FillZero_AVX2, FillDWordsThreshold_AVX2},
    {test::kAvx512BwTier, FillBytes_AVX512BW, FillDWords_AVX512BW, FillZero_AVX512BW, FillDWordsThreshold_AVX512BW},
};

void PrintTo(const TFillTier& t, std::ostream* os) { *os << t.Tier.Name; }

class FillTiers : public ::testing::TestWithParam<TFillTier> {};

// What a fill of count bytes with pattern p must leave: p's bytes from the
// first byte of the fill on.
std::vector<uint8_t> Expected(size_t count, uint32_t p) {
  std::vector<uint8_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(p >> (8 * (i % 4)));
  return v;
}

bool Holds(const uint8_t* d, const std::vector<uint8_t>& want) {
  return want.empty() || std::memcmp(d, want.data(), want.size()) == 0;
}

TEST_P(FillTiers, WriteExactlyTheirBytesAtEveryLengthAndAlignment) {
  const TFillTier& t = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(t.Tier);
  constexpr uint32_t kPattern = 0x44332211;
  // Every start within a 64-byte vector, and every length through the
  // straight-line forms (up to 256 bytes, 512 for the AVX-512 byte and zero
  // fills) into the loop beyond them.
  for (size_t offset = 0; offset < 64; ++offset)
    for (size_t count = 0; count <= 640; ++count) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
      TGuardedRow row(count, offset);
      t.Bytes(row.data(), count, 0x5C);
      EXPECT_TRUE(Holds(row.data(), Expected(count, 0x5C5C5C5C)));
      t.DWords(row.data(), count, kPattern);
      EXPECT_TRUE(Holds(row.data(), Expected(count, kPattern)));  // the phase follows dest
      t.Zero(row.data(), count);
      EXPECT_TRUE(Holds(row.data(), Expected(count, 0)));
      EXPECT_TRUE(row.GuardsIntact());
    }
}

// Longer fills, across the size where the AVX2 byte and zero fills leave
// the C library's memset for their own stores.
TEST_P(FillTiers, WriteExactlyTheirBytesInLongerFills) {
  const TFillTier& t = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(t.Tier);
  constexpr uint32_t kPattern = 0x44332211;
  for (size_t offset : {0, 1, 7, 31})
    for (size_t count : {1000, 2047, 2048, 2049, 2050, 2100, 2111, 4095, 4109, 70001}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
      TGuardedRow row(count, offset);
      t.Bytes(row.data(), count, 0x5C);
      EXPECT_TRUE(Holds(row.data(), Expected(count, 0x5C5C5C5C)));
      t.DWords(row.data(), count, kPattern);
      EXPECT_TRUE(Holds(row.data(), Expected(count, kPattern)));
      t.Zero(row.data(), count);
      EXPECT_TRUE(Holds(row.data(), Expected(count, 0)));
      EXPECT_TRUE(row.GuardsIntact());
    }
}

TEST_P(FillTiers, NonTemporalStoresFromTheThresholdOnLeaveTheSameBytes) {
  const TFillTier& t = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(t.Tier);
  if (!t.DWordsThreshold) GTEST_SKIP() << "the plain fills have no threshold";
  constexpr uint32_t kPattern = 0xA1B2C3D4;
  constexpr size_t kThreshold = 1000;
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t count : {kThreshold - 1, kThreshold, kThreshold + 1, kThreshold + 37}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
      TGuardedRow row(count, offset);
      t.DWordsThreshold(row.data(), count, kPattern, kThreshold);
      EXPECT_TRUE(Holds(row.data(), Expected(count, kPattern)));
      EXPECT_TRUE(row.GuardsIntact());
    }
}

// The byte and zero fills' three ways beyond 2 KiB, with the two sizes that
// part them moved down for the test: own stores, the C library's memset (in
// pieces from kLibraryFillPiece on) and non-temporal stores.
TEST_P(FillTiers, ByteFillsLeaveTheSameBytesOnEitherSideOfTheMemsetBand) {
  const TFillTier& t = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(t.Tier);
  const size_t saved_from = LibraryFillFrom, saved_threshold = FillThreshold;
  LibraryFillFrom = 3000;
  FillThreshold = kLibraryFillPiece * 2 + 100;
  const auto all = [](const uint8_t* d, size_t count, uint8_t v) {
    return std::all_of(d, d + count, [v](uint8_t b) { return b == v; });
  };
  for (size_t offset : {0, 31})
    for (size_t count : {size_t{2999}, size_t{3000}, size_t{3001}, kLibraryFillPiece + 1, kLibraryFillPiece * 2 + 100,
                         kLibraryFillPiece * 2 + 101}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
      TGuardedRow row(count, offset);
      t.Bytes(row.data(), count, 0xA7);
      EXPECT_TRUE(all(row.data(), count, 0xA7));
      t.Zero(row.data(), count);
      EXPECT_TRUE(all(row.data(), count, 0));
      EXPECT_TRUE(row.GuardsIntact());
    }
  LibraryFillFrom = saved_from;
  FillThreshold = saved_threshold;
}

TEST_P(FillTiers, StopAtAPageEnd) {
  const TFillTier& t = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(t.Tier);
  for (size_t count : {1, 15, 16, 17, 33, 63, 64, 65, 100, 4095}) {
    test::TPageEndRow row(count);
    t.DWords(row.data(), count, 0x01020304);
    EXPECT_TRUE(Holds(row.data(), Expected(count, 0x01020304))) << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, FillTiers, ::testing::ValuesIn(kTiers),
                         [](const auto& info) { return std::string(info.param.Tier.Name); });

TEST(FillSelection, ByProcessor) {
  struct Case {
    uint32_t flags;
    TFillBytesProc bytes;
    TFillDWordsProc dwords;
    TFillZeroProc zero;
  } cases[] = {
      {0, FillBytes_C, FillDWords_C, FillZero_C},
      {cfCpuid | cfMmx | cfSse, FillBytes_C, FillDWords_C, FillZero_C},
      {cfCpuid | cfSse | cfSse2, FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2},
      // AVX2 on a system that does not save the AVX state stays SSE2.
      {cfCpuid | cfSse | cfSse2 | cfAvx2, FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2},
      {cfCpuid | cfSse | cfSse2 | cfAvx | cfAvx2, FillBytes_AVX2, FillDWords_AVX2, FillZero_AVX2},
      {cfCpuid | cfSse | cfSse2 | cfAvx | cfAvx2 | cfAvx512Bw, FillBytes_AVX512BW, FillDWords_AVX512BW,
       FillZero_AVX512BW},
      // AVX-512 BW in a set masked below AVX2 is not taken.
      {cfCpuid | cfSse | cfSse2 | cfAvx512Bw, FillBytes_SSE2, FillDWords_SSE2, FillZero_SSE2},
  };
  for (const auto& c : cases) {
    const TFillRoutines t = SelectFillRoutines({c.flags, VENDOR_INTEL});
    EXPECT_EQ(t.FillBytes, c.bytes) << CpuFeatureText(c.flags);
    EXPECT_EQ(t.FillDWords, c.dwords) << CpuFeatureText(c.flags);
    EXPECT_EQ(t.FillZero, c.zero) << CpuFeatureText(c.flags);
  }
  // The unit chose by the run's features.
  EXPECT_EQ(FillBytesProc, SelectFillRoutines(ActiveCpuFeatures()).FillBytes);
}

TEST(FillSelection, MemsetBandStartsAtThreeQuartersOfTheL2) {
  EXPECT_EQ(LibraryFillFromFor(1024), 786432u);
  EXPECT_EQ(LibraryFillFromFor(256), 196608u);
  EXPECT_EQ(LibraryFillFromFor(0), SIZE_MAX);
  EXPECT_EQ(LibraryFillFrom, LibraryFillFromFor(CpuIdentity.L2Size));
}

TEST(FillSelection, ThresholdIsHalfTheLargerCache) {
  EXPECT_EQ(FillThresholdFor(256, 8192), 4194304u);
  EXPECT_EQ(FillThresholdFor(0, 0), 4194304u);
  EXPECT_EQ(FillThresholdFor(1024, 0), 524288u);
  EXPECT_EQ(FillThresholdFor(0, 32768), 16777216u);
  EXPECT_EQ(FillThreshold, FillThresholdFor(CpuIdentity.L2Size, CpuIdentity.L3Size));
}

}  // namespace
}  // namespace qel::fast_fill
