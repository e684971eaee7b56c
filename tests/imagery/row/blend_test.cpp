// The row blends, every tier against a scalar model of its own arithmetic
// (which bytes of a row take the block arithmetic, which the lower tier's),
// and the largest difference from the plain routine over every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "imagery/row/pixel_test_variants.h"

namespace qel::test {
namespace {

// ---- per-byte arithmetic of the tiers
int Mix(int s, int d, int a) { return ((s * a + 128) >> 8) + ((d * (255 - a) + 128) >> 8); }  // plain

enum class TArith { Plain, Mmx, Simd };

// 32-bit blends: SIMD tiers do blocks of four pixels and hand the rest to the
// MMX tier.
TArith ArithOf32(const TTier& tier, uint32_t i, uint32_t n) {
  if (IsPlain(tier)) return TArith::Plain;
  if (IsMmx(tier)) return TArith::Mmx;
  return i < n / 4 * 4 ? TArith::Simd : TArith::Mmx;
}
// 8-bit blends: every non-plain tier leaves the last n mod 8 bytes to the plain code.
TArith ArithOf8(const TTier& tier, uint32_t i, uint32_t n) {
  return IsPlain(tier) || i >= n / 8 * 8 ? TArith::Plain : TArith::Simd;
}

const uint32_t kWeights[] = {0, 1, 2, 127, 128, 200, 254, 255};

// ---- the 32-bit blends
enum class TKind32 { Over, OverConst, Const };

struct TBlend32Case {
  const char* Routine;
  TTier Tier;
  TBlendFn* Own;        // the own-alpha blends
  TBlendConstFn* With;  // the others (Master or Alpha)
  TKind32 Kind;
  int AlphaByte;

  void Run(const uint8_t* s, uint8_t* d, uint32_t n, uint32_t weight) const {
    if (Own)
      Own(s, d, n);
    else
      With(s, d, n, weight);
  }
};

void PrintTo(const TBlend32Case& c, std::ostream* os) { *os << c.Routine << " " << c.Tier.Name; }

int Expect32(const TBlend32Case& c, TArith arith, int s, int d, int a, uint32_t weight) {
  switch (c.Kind) {
    case TKind32::Over:
      if (arith != TArith::Plain) return Lerp(s, d, a + 1);
      return a == 0 ? d : a == 255 ? s : Mix(s, d, a);
    case TKind32::OverConst: {
      const int k = static_cast<int>((a * (weight + 1)) >> 8);
      if (arith == TArith::Mmx) return Lerp(s, d, k);
      if (arith == TArith::Simd) return Lerp(s, d, k + 1);
      return a == 0 || k == 0 ? d : k >= 255 ? s : Mix(s, d, k);
    }
    case TKind32::Const:
      if (arith != TArith::Plain) return Lerp(s, d, static_cast<int>(weight) + 1);
      return weight >= 255 ? s : Mix(s, d, static_cast<int>(weight) + 1);
  }
  return -1;
}

void Model32(const TBlend32Case& c, const uint8_t* s, uint8_t* d, uint32_t n, uint32_t weight) {
  for (uint32_t i = 0; i < n; ++i) {
    const TArith arith = ArithOf32(c.Tier, i, n);
    const int a = s[4 * i + c.AlphaByte];
    for (int b = 0; b < 4; ++b)
      d[4 * i + b] = static_cast<uint8_t>(Expect32(c, arith, s[4 * i + b], d[4 * i + b], a, weight));
  }
}

std::vector<TBlend32Case> Blend32Cases() {
  std::vector<TBlend32Case> cases;
  const auto own = [&](const TVariants<TBlendFn>& vs, int alphaByte) {
    for (const auto& v : vs) cases.push_back({v.Routine, v.Tier, v.Proc, nullptr, TKind32::Over, alphaByte});
  };
  const auto with = [&](const TVariants<TBlendConstFn>& vs, TKind32 kind, int alphaByte) {
    for (const auto& v : vs) cases.push_back({v.Routine, v.Tier, nullptr, v.Proc, kind, alphaByte});
  };
  own(BlendOver32MsbVariants(), 3);
  own(BlendOver32LsbVariants(), 0);
  with(BlendOverConst32MsbVariants(), TKind32::OverConst, 3);
  with(BlendOverConst32LsbVariants(), TKind32::OverConst, 0);
  with(BlendConst32Variants(), TKind32::Const, 0);
  return cases;
}

class Blend32Rows : public ::testing::TestWithParam<TBlend32Case> {};

TEST_P(Blend32Rows, FollowTheirTiersArithmeticAtEveryWidthAndStartAndWriteNothingElse) {
  const TBlend32Case& c = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(c.Tier);
  auto rng = TestRng(1);
  for (const int n : RowWidths(8)) {
    const size_t bytes = 4 * size_t(n);
    for (const size_t offset : {0, 1, 3}) {
      for (const uint32_t weight : kWeights) {
        TGuardedRow src(bytes, offset), dst(bytes, (offset * 5) % 7);
        src.Randomize(rng);
        dst.Randomize(rng);
        for (int i = 0; i < n; ++i) src.data()[4 * i + c.AlphaByte] = EdgeBiasedByte(rng);
        std::vector<uint8_t> want(dst.data(), dst.data() + bytes);
        Model32(c, src.data(), want.data(), n, weight);
        c.Run(src.data(), dst.data(), n, weight);
        ASSERT_EQ(want, std::vector<uint8_t>(dst.data(), dst.data() + bytes))
            << "width " << n << " offset " << offset << " weight " << weight;
        ASSERT_TRUE(dst.GuardsIntact()) << "width " << n;
        ASSERT_TRUE(src.GuardsIntact()) << "width " << n;
        if (c.Own) break;  // no weight parameter
      }
    }
    // Rows that end where the page ends: a read or write past them faults.
    TPageEndRow src(bytes), dst(bytes);
    std::fill_n(src.data(), bytes, 0x80);
    c.Run(src.data(), dst.data(), n, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, Blend32Rows, ::testing::ValuesIn(Blend32Cases()), TVariantName());

// ---- the 8-bit blends
enum class TKind8 { Mask, Const, MaskConst };

struct TBlend8Case {
  const char* Routine;
  TTier Tier;
  TBlendMaskFn* Mask;
  TBlendConstFn* Const;
  TBlendMaskConstFn* MaskConst;
  TKind8 Kind;

  void Run(const uint8_t* s, uint8_t* d, uint32_t n, const uint8_t* m, uint32_t weight) const {
    switch (Kind) {
      case TKind8::Mask:
        return Mask(s, d, n, m);
      case TKind8::Const:
        return Const(s, d, n, weight);
      case TKind8::MaskConst:
        return MaskConst(s, d, n, m, weight);
    }
  }
};

void PrintTo(const TBlend8Case& c, std::ostream* os) { *os << c.Routine << " " << c.Tier.Name; }

int Expect8(TKind8 kind, TArith arith, int s, int d, int a, uint32_t weight) {
  const bool simd = arith == TArith::Simd;
  switch (kind) {
    case TKind8::Mask:
      if (simd) return Lerp(s, d, a + 1);
      return a == 0 ? d : a == 255 ? s : Lerp(s, d, a + 1);
    case TKind8::Const:
      if (simd) return Lerp(s, d, static_cast<int>(weight) + 1);
      return weight == 0 ? d : Mix(s, d, static_cast<int>(weight));
    case TKind8::MaskConst: {
      if (simd) return Lerp(s, d, static_cast<int>((a * (weight + 1)) >> 8) + 1);
      const int k = static_cast<int>(((a + 1) * weight) >> 8);
      return a == 0 || k == 0 ? d : k >= 255 ? s : Lerp(s, d, k + 1);
    }
  }
  return -1;
}

std::vector<TBlend8Case> Blend8Cases() {
  std::vector<TBlend8Case> cases;
  for (const auto& v : BlendMask8Variants())
    cases.push_back({v.Routine, v.Tier, v.Proc, nullptr, nullptr, TKind8::Mask});
  for (const auto& v : BlendConst8Variants())
    cases.push_back({v.Routine, v.Tier, nullptr, v.Proc, nullptr, TKind8::Const});
  for (const auto& v : BlendMaskConst8Variants())
    cases.push_back({v.Routine, v.Tier, nullptr, nullptr, v.Proc, TKind8::MaskConst});
  return cases;
}

class Blend8Rows : public ::testing::TestWithParam<TBlend8Case> {};

TEST_P(Blend8Rows, FollowTheirTiersArithmeticAtEveryWidthAndStartAndWriteNothingElse) {
  const TBlend8Case& c = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(c.Tier);
  auto rng = TestRng(2);
  for (const int n : RowWidths(32)) {
    for (const size_t offset : {0, 1, 3}) {
      for (const uint32_t weight : kWeights) {
        TGuardedRow src(n, offset), dst(n, (offset * 5) % 7), mask(n, (offset * 3) % 5);
        src.Randomize(rng);
        dst.Randomize(rng);
        for (int i = 0; i < n; ++i) mask.data()[i] = EdgeBiasedByte(rng);
        std::vector<uint8_t> want(dst.data(), dst.data() + n);
        for (int i = 0; i < n; ++i)
          want[i] = static_cast<uint8_t>(
              Expect8(c.Kind, ArithOf8(c.Tier, i, n), src.data()[i], want[i], mask.data()[i], weight));
        c.Run(src.data(), dst.data(), n, mask.data(), weight);
        ASSERT_EQ(want, std::vector<uint8_t>(dst.data(), dst.data() + n))
            << "width " << n << " offset " << offset << " weight " << weight;
        ASSERT_TRUE(dst.GuardsIntact() && src.GuardsIntact() && mask.GuardsIntact()) << "width " << n;
        if (c.Kind == TKind8::Mask) break;
      }
    }
    TPageEndRow src(n), dst(n), mask(n);
    std::fill_n(mask.data(), n, 0x80);
    c.Run(src.data(), dst.data(), n, mask.data(), 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, Blend8Rows, ::testing::ValuesIn(Blend8Cases()), TVariantName());

// ---- the documented results of the plain routines and the SIMD shortcut
TEST(BlendResults, PlainRoutinesAndTheMissingSimdShortcut) {
  // Source $80FF0000 (alpha 128) over $000000FF: 64 + 0, 128 + 0, 0, 0 + 127.
  uint32_t src = 0x80FF0000, dst = 0x000000FF;
  BlendOver32Msb_C(reinterpret_cast<uint8_t*>(&src), reinterpret_cast<uint8_t*>(&dst), 1);
  EXPECT_EQ(dst, 0x4080007Fu);

  // Mask 0: plain leaves the row; every SIMD tier's block takes white under
  // black to 254 (a row of eight or more, so that the block arithmetic runs).
  const std::vector<uint8_t> black(16, 0), zero(16, 0);
  for (const auto& v : BlendMask8Variants()) {
    if (!HostRuns(v.Tier)) continue;
    std::vector<uint8_t> row(16, 255);
    v.Proc(black.data(), row.data(), 16, zero.data());
    EXPECT_EQ(row, std::vector<uint8_t>(16, IsPlain(v.Tier) ? 255 : 254)) << v.Tier.Name;
  }

  // Alpha 0 leaves the row untouched in the plain BlendConst8.
  std::vector<uint8_t> row(5, 77);
  BlendConst8_C(black.data(), row.data(), 5, 0);
  EXPECT_EQ(row, std::vector<uint8_t>(5, 77));

  // Master 255 and mask 255 copy the source byte in the plain BlendMaskConst8.
  const uint8_t s = 201, m = 255;
  uint8_t d = 3;
  BlendMaskConst8_C(&s, &d, 1, &m, 255);
  EXPECT_EQ(d, 201);

  // Alpha 255 in BlendConst32 copies the source in every tier (the plain
  // routine would weigh the destination by -1 there).
  for (const auto& v : BlendConst32Variants()) {
    if (!HostRuns(v.Tier)) continue;
    const std::vector<uint8_t> from{10, 200, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 6, 5, 4, 3, 2};
    std::vector<uint8_t> to(20, 200);
    v.Proc(from.data(), to.data(), 5, 255);
    EXPECT_EQ(to, from) << v.Tier.Name;
  }
}

// ---- bounds: the largest difference of each arithmetic from plain over
// every input. All SIMD tiers of a routine share one arithmetic (the suites
// above hold each to it), so the MMX tier and the best tier this processor
// runs cover them.
std::vector<TTier> BoundTiers(std::vector<TTier> tiers) {
  std::vector<TTier> out;
  const TTier* best = nullptr;
  for (const TTier& t : tiers) {
    if (IsMmx(t)) out.push_back(t);
    if (!IsPlain(t) && !IsMmx(t) && HostRuns(t)) best = &t;
  }
  if (best) out.push_back(*best);
  return out;
}

template <class TFn>
TFn* ProcOf(const TVariants<TFn>& vs, const TTier& t) {
  for (const auto& v : vs)
    if (v.Tier.Needs == t.Needs) return v.Proc;
  return nullptr;
}

template <class TFn>
std::vector<TTier> TiersOf(const TVariants<TFn>& vs) {
  std::vector<TTier> t;
  for (const auto& v : vs) t.push_back(v.Tier);
  return t;
}

// The largest per-byte difference between run(plain) and run(variant) on the
// same rows.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

struct TBound32 {
  const char* Routine;
  const TVariants<TBlendFn>* Own;
  const TVariants<TBlendConstFn>* With;
  int AlphaByte;
  int Bound;
};

void PrintTo(const TBound32& b, std::ostream* os) { *os << b.Routine; }

class Blend32Bounds : public ::testing::TestWithParam<TBound32> {};

TEST_P(Blend32Bounds, LargestDifferenceFromPlainOverEveryInputIsTheStatedOne) {
  QEL_SKIP_EXHAUSTIVE_UNDER_SANITIZERS();
  const TBound32& b = GetParam();
  const auto run = [&](const TTier& tier, const uint8_t* s, uint8_t* d, uint32_t n, uint32_t w) {
    if (b.Own)
      ProcOf(*b.Own, tier)(s, d, n);
    else
      ProcOf(*b.With, tier)(s, d, n, w);
  };
  const bool perCall = b.With && std::string(b.Routine) == "BlendConst32";
  for (const TTier& tier : BoundTiers(b.Own ? TiersOf(*b.Own) : TiersOf(*b.With))) {
    int worst = 0;
    // Every (weight, s, d): the weight is the pixel's alpha with Master 255
    // (k = a), or BlendConst32's Alpha; s and d run over every pair.
    for (int a = 0; a < 256; ++a) {
      const uint32_t pixels = perCall ? 16384 : 21846;
      std::vector<uint8_t> src(4 * pixels), plain(4 * pixels);
      for (uint32_t q = 0, pair = 0; q < pixels; ++q)
        for (int byte = 0; byte < 4; ++byte) {
          const bool alpha = !perCall && byte == b.AlphaByte;
          src[4 * q + byte] = static_cast<uint8_t>(alpha ? a : (pair >> 8));
          plain[4 * q + byte] = static_cast<uint8_t>(alpha ? q : pair);
          if (!alpha) ++pair;
        }
      std::vector<uint8_t> simd = plain;
      run(kPlainTier, src.data(), plain.data(), pixels, perCall ? a : 255);
      run(tier, src.data(), simd.data(), pixels, perCall ? a : 255);
      worst = std::max(worst, MaxDiff(plain, simd));
    }
    EXPECT_EQ(worst, b.Bound) << b.Routine << " " << tier.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, Blend32Bounds,
    ::testing::Values(TBound32{"BlendOver32Msb", &BlendOver32MsbVariants(), nullptr, 3, 1},
                      TBound32{"BlendOver32Lsb", &BlendOver32LsbVariants(), nullptr, 0, 1},
                      TBound32{"BlendOverConst32Msb", nullptr, &BlendOverConst32MsbVariants(), 3, 1},
                      TBound32{"BlendOverConst32Lsb", nullptr, &BlendOverConst32LsbVariants(), 0, 1},
                      TBound32{"BlendConst32", nullptr, &BlendConst32Variants(), 0, 1}),
    [](const auto& info) { return std::string(info.param.Routine); });

// The 8-bit blends over every (s, d) pair for each weight class: the mask
// byte (BlendMask8), Alpha (BlendConst8), or each pair of plain and SIMD
// weights that (mask, Master) can give (BlendMaskConst8).
struct TBound8 {
  TKind8 Kind;
  const char* Routine;
  int Bound;
};

void PrintTo(const TBound8& b, std::ostream* os) { *os << b.Routine; }

class Blend8Bounds : public ::testing::TestWithParam<TBound8> {};

TEST_P(Blend8Bounds, LargestDifferenceFromPlainOverEveryInputIsTheStatedOne) {
  QEL_SKIP_EXHAUSTIVE_UNDER_SANITIZERS();
  const TBound8& b = GetParam();
  std::vector<TBlend8Case> cases;
  for (const TBlend8Case& c : Blend8Cases())
    if (c.Kind == b.Kind) cases.push_back(c);
  std::vector<TTier> tiers;
  for (const auto& c : cases) tiers.push_back(c.Tier);
  const auto caseOf = [&](const TTier& t) {
    for (const auto& c : cases)
      if (c.Tier.Needs == t.Needs) return c;
    return cases.front();
  };

  // (mask, weight) settings that cover every class.
  std::vector<std::pair<int, uint32_t>> settings;
  if (b.Kind == TKind8::MaskConst) {
    std::set<std::pair<int, int>> seen;
    for (int a = 0; a < 256; ++a)
      for (uint32_t m = 0; m < 256; ++m) {
        const int k = static_cast<int>(((a + 1) * m) >> 8);
        const int plain = a == 0 || k == 0 ? -1 : k >= 255 ? 256 : k + 1;
        const int simd = static_cast<int>((a * (m + 1)) >> 8) + 1;
        if (plain != simd && seen.insert({plain, simd}).second) settings.push_back({a, m});
      }
  } else {
    for (int a = 0; a < 256; ++a) settings.push_back({a, static_cast<uint32_t>(a)});
  }

  std::vector<uint8_t> src(65536), base(65536);
  for (int p = 0; p < 65536; ++p) {
    src[p] = static_cast<uint8_t>(p >> 8);
    base[p] = static_cast<uint8_t>(p);
  }
  for (const TTier& tier : BoundTiers(tiers)) {
    int worst = 0;
    for (const auto& [a, weight] : settings) {
      const std::vector<uint8_t> mask(65536, static_cast<uint8_t>(a));
      std::vector<uint8_t> plain = base, simd = base;
      caseOf(kPlainTier).Run(src.data(), plain.data(), 65536, mask.data(), weight);
      caseOf(tier).Run(src.data(), simd.data(), 65536, mask.data(), weight);
      worst = std::max(worst, MaxDiff(plain, simd));
    }
    EXPECT_EQ(worst, b.Bound) << b.Routine << " " << tier.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, Blend8Bounds,
                         ::testing::Values(TBound8{TKind8::Mask, "BlendMask8", 1},
                                           TBound8{TKind8::Const, "BlendConst8", 1},
                                           TBound8{TKind8::MaskConst, "BlendMaskConst8", 2}),
                         [](const auto& info) { return std::string(info.param.Routine); });

}  // namespace
}  // namespace qel::test
