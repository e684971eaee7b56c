// The mask fills: a colour through an 8-bit coverage mask into 4-byte pixels
// and into YUV pictures, over several rows with strides, every tier against a
// model of its own arithmetic and the plain one, and the bound between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imagery/row/pixel_test_variants.h"

namespace qel::test {
namespace {

// A picture of Rows rows of `rowBytes` bytes `stride` apart (negative: bottom
// up), with guard bytes in the gaps, before and after.
class TGuardedPicture {
 public:
  TGuardedPicture(int rows, size_t rowBytes, int32_t stride)
      : rows_(rows), rowBytes_(rowBytes), stride_(stride), store_(Span() + 2 * kGuard, kGuardByte) {}

  // The first row (for a negative stride the one at the highest address).
  uint8_t* row0() { return store_.data() + kGuard + (stride_ < 0 && rows_ > 1 ? size_t(-stride_) * (rows_ - 1) : 0); }
  uint8_t* row(int r) { return row0() + ptrdiff_t{r} * stride_; }
  int32_t stride() const { return stride_; }

  void Randomize(std::mt19937& rng, bool edgeBiased = false) {
    for (int r = 0; r < rows_; ++r)
      for (size_t i = 0; i < rowBytes_; ++i) row(r)[i] = edgeBiased ? EdgeBiasedByte(rng) : static_cast<uint8_t>(rng());
  }
  // Everything outside the rows as it was.
  bool GuardsIntact() {
    std::vector<bool> inside(store_.size(), false);
    for (int r = 0; r < rows_; ++r)
      for (size_t i = 0; i < rowBytes_; ++i) inside[row(r) + i - store_.data()] = true;
    for (size_t i = 0; i < store_.size(); ++i)
      if (!inside[i] && store_[i] != kGuardByte) return false;
    return true;
  }
  std::vector<uint8_t> Rows() {
    std::vector<uint8_t> v;
    for (int r = 0; r < rows_; ++r) v.insert(v.end(), row(r), row(r) + rowBytes_);
    return v;
  }

 private:
  static constexpr size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0x5A;
  size_t Span() const { return rows_ <= 1 ? rowBytes_ : size_t(std::abs(stride_)) * (rows_ - 1) + rowBytes_; }

  int rows_;
  size_t rowBytes_;
  int32_t stride_;
  std::vector<uint8_t> store_;
};

// ---- the 32-bit mask fills
int Mix255(int s, int d, int k) { return ((s * k + 255) >> 8) + ((d * (255 - k) + 255) >> 8); }

struct TMaskFill32Case {
  const char* Routine;
  TTier Tier;
  TMaskFillFn* Proc;
  bool PaintAlpha;
};

void PrintTo(const TMaskFill32Case& c, std::ostream* os) { *os << c.Routine << " " << c.Tier.Name; }

// One row: SIMD tiers take groups of four pixels (a group whose mask is all 0
// stays) and leave the last Width mod 4 pixels to the plain code.
void ModelRow(const TMaskFill32Case& c, uint32_t opacity, uint32_t color, int width, uint8_t* d, const uint8_t* m) {
  const int blocks = IsPlain(c.Tier) ? 0 : width / 4 * 4;
  for (int i = 0; i < width; ++i) {
    const int k = static_cast<int>((m[i] * opacity) >> 8);
    uint8_t* p = d + 4 * i;
    const int painted3 = c.PaintAlpha ? k : p[3];
    const int target[4] = {int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF), painted3};
    if (i < blocks) {
      const int g = i / 4 * 4;
      if ((m[g] | m[g + 1] | m[g + 2] | m[g + 3]) == 0) continue;
      for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(Lerp(target[b], p[b], k + 1));
    } else {
      if (k == 0) continue;
      for (int b = 0; b < 4; ++b) {
        if (b == 3 && !c.PaintAlpha) continue;  // the plain MaskFill32 keeps byte 3 exactly
        p[b] = static_cast<uint8_t>(k >= 255 ? target[b] : Mix255(target[b], p[b], k));
      }
    }
  }
}

std::vector<TMaskFill32Case> MaskFill32Cases() {
  std::vector<TMaskFill32Case> cases;
  for (const auto& v : MaskFill32Variants()) cases.push_back({v.Routine, v.Tier, v.Proc, false});
  for (const auto& v : MaskFillAlpha32Variants()) cases.push_back({v.Routine, v.Tier, v.Proc, true});
  return cases;
}

class MaskFill32Rows : public ::testing::TestWithParam<TMaskFill32Case> {};

TEST_P(MaskFill32Rows, FollowTheirTiersArithmeticOverRowsAndStridesAndWriteNothingElse) {
  const TMaskFill32Case& c = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(c.Tier);
  auto rng = TestRng(3);
  for (const int width : RowWidths(4)) {
    for (const int rows : {1, 3}) {
      for (const uint32_t opacity : {0u, 1u, 128u, 255u}) {
        for (const int direction : {1, -1}) {
          TGuardedPicture dst(rows, 4 * size_t(width), direction * (4 * width + 12));
          TGuardedPicture mask(rows, width, direction * (width + 5));
          dst.Randomize(rng);
          mask.Randomize(rng, true);
          if (width >= 4) std::memset(mask.row(0), 0, 4);  // a clear group
          const uint32_t color = rng() & 0x00FFFFFF;
          std::vector<uint8_t> want = dst.Rows();
          for (int r = 0; r < rows; ++r) ModelRow(c, opacity, color, width, want.data() + r * 4 * width, mask.row(r));
          c.Proc(opacity, color, rows, width, dst.stride(), dst.row0(), mask.stride(), mask.row0());
          ASSERT_EQ(want, dst.Rows()) << "width " << width << " rows " << rows << " opacity " << opacity
                                      << " stride sign " << direction;
          ASSERT_TRUE(dst.GuardsIntact()) << "width " << width;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, MaskFill32Rows, ::testing::ValuesIn(MaskFill32Cases()), TVariantName());

TEST(MaskFillResults, FullCoverageBlendsAtTwoFiftyFourAndMaskFill32KeepsByteThree) {
  // Opacity 255 and mask 255 give k = 254: colour 255 over 0 becomes 254, and
  // the destination's byte 3 stays 255 or 0.
  for (const auto& v : MaskFill32Variants()) {
    if (!HostRuns(v.Tier)) continue;
    std::vector<uint8_t> px{0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 100};
    const std::vector<uint8_t> mask(4, 255);
    v.Proc(255, 0x00FFFFFF, 1, 4, 16, px.data(), 4, mask.data());
    EXPECT_EQ(px, (std::vector<uint8_t>{254, 254, 254, 255, 254, 254, 254, 0, 254, 254, 254, 255, 254, 254, 254, 100}))
        << v.Tier.Name;
  }
  // Byte 3 keeps any value, not only 0 and 255 (the plain rounding would
  // raise 100 to 101 under coverage 100).
  uint8_t px[4] = {0, 0, 0, 100};
  const uint8_t m = 101;
  MaskFill32_C(255, 0x00FFFFFF, 1, 1, 4, px, 1, &m);
  EXPECT_EQ(px[3], 100);
  // Rows or Width 0 write nothing.
  MaskFill32_C(255, 0x00FFFFFF, 0, 1, 4, px, 1, &m);
  MaskFill32_C(255, 0x00FFFFFF, 1, 0, 4, px, 1, &m);
  EXPECT_EQ(px[0], 100);
}

// Every (k, colour, destination): Opacity 255 makes k = mask - 1, each pixel
// one (mask, destination) pair, and the three colour bytes three colours.
TEST(MaskFillBounds, LargestDifferenceFromPlainOverEveryInputIsTheStatedOne) {
  QEL_SKIP_EXHAUSTIVE_UNDER_SANITIZERS();
  for (const auto* variants : {&MaskFill32Variants(), &MaskFillAlpha32Variants()}) {
    const bool paintAlpha = variants == &MaskFillAlpha32Variants();
    const TVariant<TMaskFillFn>* best = nullptr;
    for (const auto& v : *variants)
      if (!IsPlain(v.Tier) && HostRuns(v.Tier)) best = &v;
    if (!best) continue;
    std::vector<uint8_t> mask(65536), base(4 * 65536);
    for (int q = 0; q < 65536; ++q) {
      mask[q] = static_cast<uint8_t>(q >> 8);
      std::memset(&base[4 * q], q & 0xFF, 4);
    }
    int colourWorst = 0, alphaWorst = 0;
    for (uint32_t c = 0; c < 256; c += 3) {
      const uint32_t color = (c & 0xFF) | (((c + 1) & 0xFF) << 8) | (((c + 2) & 0xFF) << 16);
      std::vector<uint8_t> plain = base, simd = base;
      (*variants)[0].Proc(255, color, 1, 65536, 0, plain.data(), 0, mask.data());
      best->Proc(255, color, 1, 65536, 0, simd.data(), 0, mask.data());
      for (size_t i = 0; i < plain.size(); ++i) {
        int& worst = i % 4 == 3 ? alphaWorst : colourWorst;
        worst = std::max(worst, std::abs(plain[i] - simd[i]));
      }
    }
    EXPECT_EQ(colourWorst, 2) << best->Routine << " " << best->Tier.Name;
    EXPECT_EQ(alphaWorst, paintAlpha ? 2 : 0) << best->Routine << " " << best->Tier.Name;
  }
}

// ---- the YUV mask fills: their SIMD forms give the plain form's results.
struct TYuvForm {
  const char* Routine;
  TTier Tier;
  TMaskFillFn* Ayuv;
  TMaskFillYUV420Fn* Yuv420;
};

void PrintTo(const TYuvForm& c, std::ostream* os) { *os << c.Routine << " " << c.Tier.Name; }

class MaskFillYuvForms : public ::testing::TestWithParam<TYuvForm> {};

TEST_P(MaskFillYuvForms, AyuvMatchesThePlainFormOverRowsAndStrides) {
  const TYuvForm& f = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(f.Tier);
  auto rng = TestRng(4);
  for (const int width : RowWidths(4)) {
    for (const uint32_t opacity : {0u, 1u, 129u, 255u}) {
      for (const int direction : {1, -1}) {
        const int rows = 3;
        TGuardedPicture want(rows, 4 * size_t(width), direction * (4 * width + 8)),
            got(rows, 4 * size_t(width), direction * (4 * width + 8));
        TGuardedPicture mask(rows, width, direction * (width + 3));
        auto seeded = rng;
        want.Randomize(seeded);
        seeded = rng;
        got.Randomize(seeded);
        rng.discard(4 * width * rows);
        mask.Randomize(rng, true);
        if (width >= 8) std::memset(mask.row(1) + 4, 0, 4);
        const uint32_t color = rng();
        MaskFillAYUV_C(opacity, color, rows, width, want.stride(), want.row0(), mask.stride(), mask.row0());
        f.Ayuv(opacity, color, rows, width, got.stride(), got.row0(), mask.stride(), mask.row0());
        ASSERT_EQ(want.Rows(), got.Rows()) << "width " << width << " opacity " << opacity;
        ASSERT_TRUE(got.GuardsIntact()) << "width " << width;
      }
    }
  }
}

// Three planes of a 4:2:0 picture with guards, and a call of one form on them.
struct TYuv420Picture {
  TYuv420Picture(int rows, int width)
      : y(rows, width, width + 7), u(rows / 2, width / 2, -(width / 2 + 5)), v(rows / 2, width / 2, width / 2 + 3) {}
  void Randomize(std::mt19937 rng) {
    y.Randomize(rng);
    u.Randomize(rng);
    v.Randomize(rng);
  }
  void Fill(TMaskFillYUV420Fn* form, uint32_t opacity, uint32_t color, int rows, int width, TGuardedPicture& mask) {
    const int32_t strides[3] = {y.stride(), u.stride(), v.stride()};
    uint8_t* const planes[3] = {y.row0(), u.row0(), v.row0()};
    form(opacity, color, rows, width, strides, planes, mask.stride(), mask.row0());
  }
  bool GuardsIntact() { return y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact(); }
  TGuardedPicture y, u, v;
};

TEST_P(MaskFillYuvForms, Yuv420MatchesThePlainFormOnEveryPlane) {
  const TYuvForm& f = GetParam();
  QEL_SKIP_UNLESS_HOST_RUNS(f.Tier);
  auto rng = TestRng(5);
  for (const int width : RowWidths(16)) {
    for (const int rows : {1, 2, 5}) {
      for (const uint32_t opacity : {1u, 200u, 255u}) {
        TYuv420Picture want(rows, width), got(rows, width);
        const uint32_t seed = rng();
        want.Randomize(std::mt19937(seed));
        got.Randomize(std::mt19937(seed));
        TGuardedPicture mask(rows, width, width + 9);
        mask.Randomize(rng, true);
        if (width >= 16 && rows >= 2) {
          std::memset(mask.row(0) + 8, 0, 8);  // clear luma groups and one clear chroma group
          std::memset(mask.row(1) + 8, 0, 8);
        }
        const uint32_t color = rng();
        want.Fill(MaskFillYUV420_C, opacity, color, rows, width, mask);
        got.Fill(f.Yuv420, opacity, color, rows, width, mask);
        ASSERT_EQ(want.y.Rows(), got.y.Rows()) << "width " << width << " rows " << rows;
        ASSERT_EQ(want.u.Rows(), got.u.Rows()) << "width " << width << " rows " << rows;
        ASSERT_EQ(want.v.Rows(), got.v.Rows()) << "width " << width << " rows " << rows;
        ASSERT_TRUE(got.GuardsIntact()) << "width " << width;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, MaskFillYuvForms,
                         ::testing::Values(TYuvForm{"MaskFillYuv", kSse2Tier, MaskFillAYUV_SSE2, MaskFillYUV420_SSE2},
                                           TYuvForm{"MaskFillYuv", kSse41Tier, MaskFillAYUV_SSE41,
                                                    MaskFillYUV420_SSE41}),
                         TVariantName());

TEST(MaskFillYuvResults, FullCoverageReachesTheColourAndNoCoverageChangesNothing) {
  // AYUV: Opacity and mask 255 give k = 254 and the full weight 128, so each
  // byte becomes the target: Color's bytes and, in byte 3, 254 or Color's.
  uint8_t px[8] = {9, 9, 9, 9, 200, 200, 200, 200};
  const uint8_t full[2] = {255, 255};
  MaskFillAYUV_C(255, 0x01402080, 1, 2, 8, px, 2, full);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{0x80, 0x20, 0x40, 0xFF, 0x80, 0x20, 0x40, 0xFF}));

  // YUV 4:2:0 with no coverage: the arithmetic would still move a sample by
  // one towards the target ((t - d) >> 7 is -1 for any t < d), so clear
  // groups are left alone and the picture stays as it was.
  TYuv420Picture pic(4, 6);
  pic.Randomize(TestRng(6));
  const auto y = pic.y.Rows(), u = pic.u.Rows(), v = pic.v.Rows();
  TGuardedPicture none(4, 6, 6);
  std::memset(none.row0(), 0, 24);
  for (auto* form : {MaskFillYUV420_C, MaskFillYUV420_SSE2, MaskFillYUV420_SSE41}) {
    if (form == MaskFillYUV420_SSE41 && !HostRuns(kSse41Tier)) continue;
    pic.Fill(form, 255, 0x10101010, 4, 6, none);
    EXPECT_EQ(pic.y.Rows(), y);
    EXPECT_EQ(pic.u.Rows(), u);
    EXPECT_EQ(pic.v.Rows(), v);
  }

  // Full coverage: luma weight (255 * 255) >> 9 = 127 reaches Y; the chroma
  // weight ((4 * 255) * 255) >> 11 = 127 reaches the planes' values.
  TGuardedPicture all(2, 2, 2);
  std::memset(all.row0(), 255, 4);
  TYuv420Picture small(2, 2);
  small.Randomize(TestRng(7));
  small.Fill(MaskFillYUV420_C, 255, 0xC0A05000, 2, 2, all);
  EXPECT_EQ(small.y.Rows(), (std::vector<uint8_t>{0x50, 0x50, 0x50, 0x50}));
  EXPECT_EQ(small.u.Rows(), std::vector<uint8_t>{0xC0});
  EXPECT_EQ(small.v.Rows(), std::vector<uint8_t>{0xA0});
}

}  // namespace
}  // namespace qel::test
