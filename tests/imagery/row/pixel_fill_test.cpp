// The block move and the span fills, every tier: exactly their units at every
// width and start, nothing beyond the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imagery/row/pixel_test_variants.h"

namespace qel::test {
namespace {

// ---- MoveProc
class MoveRows : public ::testing::TestWithParam<TVariant<TMoveFn>> {};

TEST_P(MoveRows, CopyAlignedAndUnalignedRowsOfEveryLength) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(10);
  // Up to three 128-byte blocks and seven more; aligned pairs take the
  // streaming path, the others the plain move.
  for (const int n : RowWidths(128)) {
    for (const auto& [so, dso] : {std::pair<size_t, size_t>{0, 0}, {16, 48}, {1, 0}, {0, 3}, {5, 5}}) {
      TGuardedRow src(n, so), dst(n, dso);
      src.Randomize(rng);
      dst.Randomize(rng);
      v.Proc(src.data(), dst.data(), n);
      ASSERT_EQ(0, std::memcmp(src.data(), dst.data(), n)) << "length " << n << " offsets " << so << "/" << dso;
      ASSERT_TRUE(dst.GuardsIntact()) << "length " << n;
    }
  }
}

TEST_P(MoveRows, OverlappingRegionsMoveLikeMemmove) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  // Both ways, with 16-byte aligned ends, so the streaming copy would take
  // them if it did not check for overlap.
  for (const int shift : {16, -16, 32, -48, 1}) {
    for (const int n : {15, 127, 240, 400}) {
      std::vector<uint8_t> want(1024), got(1024);
      alignas(16) static uint8_t buf[1024];
      for (int i = 0; i < 1024; ++i) buf[i] = static_cast<uint8_t>(i * 7 + 1);
      std::memcpy(want.data(), buf, 1024);
      std::memmove(want.data() + 256 + shift, want.data() + 256, n);
      v.Proc(buf + 256, buf + 256 + shift, n);
      std::memcpy(got.data(), buf, 1024);
      ASSERT_EQ(want, got) << "shift " << shift << " length " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, MoveRows, ::testing::ValuesIn(MoveVariants()), TVariantName());

// ---- FillWordsProc, FillTriplesProc, FillDWordsProc
enum class TFillKind { Words, Triples, DWords };

struct TFillCase {
  const char* Routine;
  TTier Tier;
  TFillFn* Proc;
  TFillKind Kind;
};

void PrintTo(const TFillCase& c, std::ostream* os) { *os << c.Routine << " " << c.Tier.Name; }

size_t UnitBytes(TFillKind k) { return k == TFillKind::Words ? 2 : k == TFillKind::Triples ? 3 : 4; }

// What a tier writes for Count units of Value. With unequal halves the word
// fills differ: plain writes an odd count's first unit as the low half and
// then whole 32-bit values; MMX and SSE2 write whole values in blocks of 4 or
// 8 units and the rest as low halves.
std::vector<uint8_t> ExpectedFill(const TFillCase& c, uint32_t n, uint32_t value) {
  std::vector<uint8_t> out;
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&value);
    if (c.Kind == TFillKind::Words) {
      bool high;
      if (IsPlain(c.Tier)) {
        high = (n & 1) ? (j > 0 && ((j - 1) & 1)) : (j & 1);
      } else {
        const uint32_t block = c.Tier.Needs == kMmxTier.Needs ? 4 : 8;
        high = j < n / block * block && (j & 1);
      }
      out.insert(out.end(), v + (high ? 2 : 0), v + (high ? 4 : 2));
    } else {
      out.insert(out.end(), v, v + UnitBytes(c.Kind));
    }
  }
  return out;
}

std::vector<TFillCase> FillCases() {
  std::vector<TFillCase> cases;
  for (const auto& v : FillWordsVariants()) cases.push_back({v.Routine, v.Tier, v.Proc, TFillKind::Words});
  for (const auto& v : FillTriplesVariants()) cases.push_back({v.Routine, v.Tier, v.Proc, TFillKind::Triples});
  for (const auto& v : FillDWordsVariants()) cases.push_back({v.Routine, v.Tier, v.Proc, TFillKind::DWords});
  return cases;
}

class FillRows : public ::testing::TestWithParam<TFillCase> {};

TEST_P(FillRows, WriteTheirUnitsAtEveryWidthAndStartAndNothingElse) {
  const TFillCase& c = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(c.Tier);
  auto rng = TestRng(11);
  for (const int n : RowWidths(16)) {
    const size_t bytes = UnitBytes(c.Kind) * n;
    // A word in both halves (the contract) and unequal halves.
    for (const uint32_t value : {0xBEEFBEEFu, 0x12345678u, static_cast<uint32_t>(rng())}) {
      for (const size_t offset : {0, 1, 2, 7}) {
        TGuardedRow dst(bytes, offset);
        dst.Randomize(rng);
        c.Proc(dst.data(), n, value);
        ASSERT_EQ(ExpectedFill(c, n, value), std::vector<uint8_t>(dst.data(), dst.data() + bytes))
            << "count " << n << " value " << std::hex << value;
        ASSERT_TRUE(dst.GuardsIntact()) << "count " << n;
      }
    }
    TPageEndRow end(bytes);
    c.Proc(end.data(), n, 0x01020304);
    ASSERT_EQ(ExpectedFill(c, n, 0x01020304), std::vector<uint8_t>(end.data(), end.data() + bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, FillRows, ::testing::ValuesIn(FillCases()), TVariantName());

// ---- FillByteLaneProc
class FillByteLaneRows : public ::testing::TestWithParam<TVariant<TFillByteLaneFn>> {};

TEST_P(FillByteLaneRows, SetOnlyTheLaneByteOfEachPixel) {
  const auto& v = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(v.Tier);
  auto rng = TestRng(12);
  for (const int n : RowWidths(16)) {
    for (const uint32_t lane : {0u, 1u, 2u, 3u, 7u}) {  // 7 is lane 3
      for (const size_t offset : {0, 3}) {
        TGuardedRow dst(4 * size_t(n), offset);
        dst.Randomize(rng);
        std::vector<uint8_t> want(dst.data(), dst.data() + 4 * n);
        for (int i = 0; i < n; ++i) want[4 * i + (lane & 3)] = 0xC3;
        v.Proc(dst.data(), n, lane, 0xAB12C3);
        ASSERT_EQ(want, std::vector<uint8_t>(dst.data(), dst.data() + 4 * n)) << "count " << n << " lane " << lane;
        ASSERT_TRUE(dst.GuardsIntact()) << "count " << n;
      }
    }
    TPageEndRow end(4 * size_t(n));
    v.Proc(end.data(), n, 3, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, FillByteLaneRows, ::testing::ValuesIn(FillByteLaneVariants()), TVariantName());

}  // namespace
}  // namespace qel::test
