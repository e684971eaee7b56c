// Which tier of each row primitive a processor gets, for synthetic feature
// sets, and the start-up's choice for this run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "imagery/row/pixel_test_variants.h"

namespace qel::test {
namespace {

template <class TFn>
std::string TierOf(TFn* p, const TVariants<TFn>& vs) {
  for (const auto& v : vs)
    if (v.Proc == p) return v.Tier.Name;
  return "unknown";
}

// Routine variable -> tier name.
std::map<std::string, std::string> Tiers(const TLowLevelRoutines& r) {
  return {
      {"MoveProc", TierOf(r.MoveProc, MoveVariants())},
      {"FillWordsProc", TierOf(r.FillWordsProc, FillWordsVariants())},
      {"FillTriplesProc", TierOf(r.FillTriplesProc, FillTriplesVariants())},
      {"FillDWordsProc", TierOf(r.FillDWordsProc, FillDWordsVariants())},
      {"FillByteLaneProc", TierOf(r.FillByteLaneProc, FillByteLaneVariants())},
      {"BlendOver32MsbProc", TierOf(r.BlendOver32MsbProc, BlendOver32MsbVariants())},
      {"BlendOver32LsbProc", TierOf(r.BlendOver32LsbProc, BlendOver32LsbVariants())},
      {"BlendOverConst32MsbProc", TierOf(r.BlendOverConst32MsbProc, BlendOverConst32MsbVariants())},
      {"BlendOverConst32LsbProc", TierOf(r.BlendOverConst32LsbProc, BlendOverConst32LsbVariants())},
      {"BlendConst32Proc", TierOf(r.BlendConst32Proc, BlendConst32Variants())},
      {"BlendMask8Proc", TierOf(r.BlendMask8Proc, BlendMask8Variants())},
      {"BlendConst8Proc", TierOf(r.BlendConst8Proc, BlendConst8Variants())},
      {"BlendMaskConst8Proc", TierOf(r.BlendMaskConst8Proc, BlendMaskConst8Variants())},
      {"MaskFill32Proc", TierOf(r.MaskFill32Proc, MaskFill32Variants())},
      {"MaskFillAlpha32Proc", TierOf(r.MaskFillAlpha32Proc, MaskFillAlpha32Variants())},
      {"SubSampleProc", TierOf(r.SubSampleProc, SubSampleVariants())},
      {"SplitUVProc", TierOf(r.SplitUVProc, SplitUVVariants())},
      {"MergeUVProc", TierOf(r.MergeUVProc, MergeUVVariants())},
      {"DeinterlaceLineProc", TierOf(r.DeinterlaceLineProc, DeinterlaceLineVariants())},
  };
}

constexpr uint32_t kMmx = cfCpuid | cfMmx | cfCmov;
constexpr uint32_t kP4 = kMmx | cfSse | cfSse2 | cfSse3;
constexpr uint32_t kCore2 = kP4 | cfSsse3;
constexpr uint32_t kPenryn = kCore2 | cfSse41 | cfSse42;

// The processors of the table's columns. The AMD record never reports ssse3
// (its identification does not read that bit), whatever the processor has;
// an AVX2 processor whose system does not save the wide registers has no avx.
const std::pair<const char*, TCpuFeatureSet> kProcessors[] = {
    {"none", {0, VENDOR_UNKNOWN}},
    {"mmx", {kMmx, VENDOR_INTEL}},
    {"sse2 without mmx", {cfCpuid | cfSse | cfSse2, VENDOR_UNKNOWN}},
    {"pentium 4", {kP4, VENDOR_INTEL}},
    {"core 2", {kCore2, VENDOR_INTEL}},
    {"amd record", {kP4 | cfSse4A | cfSse41 | cfSse42, VENDOR_AMD}},
    {"penryn", {kPenryn, VENDOR_INTEL}},
    {"avx2, no avx state", {kPenryn | cfAvx2, VENDOR_INTEL}},
    {"avx2", {kPenryn | cfAvx | cfAvx2 | cfFma3, VENDOR_INTEL}},
};

// Each routine's tier for each processor above, in that order.
#define BLENDS \
  { "plain", "mmx", "sse2", "sse2", "sse2", "sse41", "sse41", "sse41", "avx2" }
#define FILLS \
  { "plain", "mmx", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2" }
const std::pair<const char*, std::vector<std::string>> kResultByProcessor[] = {
    {"MoveProc", {"plain", "plain", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2", "sse2"}},
    {"FillWordsProc", FILLS},
    {"FillTriplesProc", FILLS},
    {"FillDWordsProc", FILLS},
    {"FillByteLaneProc", FILLS},
    {"BlendOver32MsbProc", BLENDS},
    {"BlendOver32LsbProc", BLENDS},
    {"BlendOverConst32MsbProc", BLENDS},
    {"BlendOverConst32LsbProc", BLENDS},
    {"BlendConst32Proc", BLENDS},
    {"BlendMask8Proc", BLENDS},
    {"BlendConst8Proc", BLENDS},
    {"BlendMaskConst8Proc", BLENDS},
    {"MaskFill32Proc", {"plain", "plain", "sse2", "sse2", "sse2", "sse41", "sse41", "sse41", "sse41"}},
    {"MaskFillAlpha32Proc", {"plain", "plain", "sse2", "sse2", "sse2", "sse41", "sse41", "sse41", "sse41"}},
    {"SubSampleProc", {"plain", "mmx", "plain", "mmx", "ssse3", "sse41", "sse41", "sse41", "sse41"}},
    {"SplitUVProc", {"plain", "mmx", "sse2", "sse2", "ssse3", "sse2", "ssse3", "ssse3", "ssse3"}},
    {"MergeUVProc", FILLS},
    {"DeinterlaceLineProc", {"plain", "mmx", "sse2", "sse2", "sse2", "sse41", "sse41", "sse41", "sse41"}},
};
#undef BLENDS
#undef FILLS

TEST(LowLevelSelection, ResultByProcessor) {
  ASSERT_EQ(std::size(kResultByProcessor), Tiers(PlainLowLevelRoutines()).size());
  for (size_t p = 0; p < std::size(kProcessors); ++p) {
    const auto tiers = Tiers(SelectLowLevelRoutines(kProcessors[p].second));
    for (const auto& [routine, expected] : kResultByProcessor)
      EXPECT_EQ(tiers.at(routine), expected[p]) << routine << " on " << kProcessors[p].first;
  }
}

TEST(LowLevelSelection, NoFeaturesGiveThePlainRoutines) {
  EXPECT_EQ(Tiers(SelectLowLevelRoutines({})), Tiers(PlainLowLevelRoutines()));
  for (const auto& [routine, tier] : Tiers(PlainLowLevelRoutines())) EXPECT_EQ(tier, "plain") << routine;
}

// The start-up set the variables from this run's features (all of the
// processor's, or those QEL_CPU_FEATURES left).
TEST(LowLevelSelection, StartUpSetTheVariablesForThisRunsFeatures) {
  EXPECT_EQ(Tiers(CurrentLowLevelRoutines()), Tiers(SelectLowLevelRoutines(ActiveCpuFeatures())))
      << "features " << CpuFeatureText(ActiveCpuFeatures().Flags);
  // The variables are what callers call: one blend through them.
  const uint8_t src[4] = {255, 255, 255, 128};
  uint8_t dst[4] = {0, 0, 0, 0};
  BlendOver32MsbProc(src, dst, 1);
  EXPECT_EQ(dst[0], 128);
}

}  // namespace
}  // namespace qel::test
