/*
 * Turns a CPU record and EBX of CPUID leaf 7 into one word of feature bits, and converts such
 * words to and from text. CpuFeaturesOf does the mapping and DetectedCpuFeatures feeds it this
 * processor's data. ActiveCpuFeatures then clears what g_mask does not allow. The mask starts with
 * every feature on and changes only through SetCpuFeatureMask.
 */
#include "common/cpu_features.h"

#include <atomic>

namespace qel {

namespace {

struct TFeatureName {
  TCpuFeature Feature;
  const char* Name;
};

// A new feature needs a row here, or ParseCpuFeatureMask rejects its name and CpuFeatureText
// leaves it out. The row order is the order of the text.
constexpr TFeatureName kFeatureNames[] = {
    {cfCpuid, "cpuid"}, {cfMmx, "mmx"},     {cfExMmx, "exmmx"}, {cf3DNow, "3dnow"}, {cfEx3DNow, "ex3dnow"},
    {cfCmov, "cmov"},   {cfSse, "sse"},     {cfSse2, "sse2"},   {cfSse3, "sse3"},   {cfSsse3, "ssse3"},
    {cfSse41, "sse41"}, {cfSse42, "sse42"}, {cfSse4A, "sse4a"}, {cfXop, "xop"},     {cfAvx, "avx"},
    {cfAvx2, "avx2"},   {cfFma3, "fma3"},   {cfBmi1, "bmi1"},   {cfBmi2, "bmi2"},   {cfAvx512Bw, "avx512bw"},
};

// A tier keeps itself and what every processor with that tier also has.
constexpr uint32_t kTierMmx = cfCpuid | cfMmx | cfCmov;
constexpr uint32_t kTierSse2 = kTierMmx | cfSse | cfSse2;
constexpr uint32_t kTierSsse3 = kTierSse2 | cfSse3 | cfSsse3;
constexpr uint32_t kTierSse41 = kTierSsse3 | cfSse41;
constexpr uint32_t kTierAvx2 = kTierSse41 | cfSse42 | cfAvx | cfAvx2 | cfFma3 | cfBmi1 | cfBmi2;
constexpr uint32_t kTierAvx512Bw = kTierAvx2 | cfAvx512Bw;

struct TTierName {
  const char* Name;
  uint32_t Mask;
};

constexpr TTierName kTierNames[] = {
    {"all", kAllCpuFeatures}, {"none", 0},           {"mmx", kTierMmx},   {"sse2", kTierSse2},
    {"ssse3", kTierSsse3},    {"sse41", kTierSse41}, {"avx2", kTierAvx2}, {"avx512bw", kTierAvx512Bw},
};

std::atomic<uint32_t> g_mask{kAllCpuFeatures};

}  // namespace

TCpuFeatureSet CpuFeaturesOf(const TCpuIdentity& r, uint32_t leaf7_ebx) {
  TCpuFeatureSet s;
  s.Vendor = r.VendorCode;
  // Without CPUID no flag is set, not even cfCpuid, but the vendor is still passed on.
  if (!r.HasCpuid) return s;
  uint32_t f = cfCpuid;
  if (r.HasMmx) f |= cfMmx;
  if (r.HasExMmx) f |= cfExMmx;
  if (r.Has3DNow) f |= cf3DNow;
  if (r.HasEx3DNow) f |= cfEx3DNow;
  if (r.HasCmov) f |= cfCmov;
  if (r.HasXop) f |= cfXop;
  if (r.HasFma3) f |= cfFma3;
  struct TSsePair {
    TSseFeature From;
    TCpuFeature To;
  };
  constexpr TSsePair kSse[] = {
      {TSseFeature::sse, cfSse},     {TSseFeature::sse2, cfSse2},   {TSseFeature::sse3, cfSse3},
      {TSseFeature::ssse3, cfSsse3}, {TSseFeature::sse41, cfSse41}, {TSseFeature::sse42, cfSse42},
      {TSseFeature::sse4A, cfSse4A}, {TSseFeature::avx, cfAvx},     {TSseFeature::avx2, cfAvx2},
      {TSseFeature::bmi1, cfBmi1},   {TSseFeature::bmi2, cfBmi2},
  };
  for (const auto& p : kSse)
    if (r.Has(p.From)) f |= p.To;
  // AVX-512 F (bit 16) and BW (bit 30) on a system that saves the opmask
  // registers and both halves of the 512-bit ones (XCR0 bits 5 to 7) as
  // well as the AVX state that AVX2 already needed.
  const bool zmm_saved = (r.Xcr0 & 0xE0) == 0xE0;
  // XCR0 0xE7 with EBX 0x40010000 sets the flag, given AVX2; XCR0 0x07 does not, whatever EBX
  // holds.
  if ((f & cfAvx2) && zmm_saved && (leaf7_ebx >> 16 & 1) && (leaf7_ebx >> 30 & 1)) f |= cfAvx512Bw;
  s.Flags = f;
  return s;
}

// Leaf 0 returns the highest basic leaf in eax, so leaf 7 is read only where it exists; otherwise
// EBX counts as 0 and AVX-512 stays off.
TCpuFeatureSet DetectedCpuFeatures() {
  // Leaf 7 of this processor, read once (the record does not keep it).
  static const uint32_t leaf7_ebx = CpuidAvailable() && CpuIdLeaf(0, 0).eax >= 7 ? CpuIdLeaf(7, 0).ebx : 0;
  return CpuFeaturesOf(CpuIdentity, leaf7_ebx);
}

// Relaxed order is enough for a single word that announces no other data.
void SetCpuFeatureMask(uint32_t mask) { g_mask.store(mask & kAllCpuFeatures, std::memory_order_relaxed); }

uint32_t CpuFeatureMask() { return g_mask.load(std::memory_order_relaxed); }

TCpuFeatureSet ActiveCpuFeatures() { return DetectedCpuFeatures().Masked(CpuFeatureMask()); }

std::optional<uint32_t> ParseCpuFeatureMask(std::string_view text) {
  // A whole text is tried as a tier first: "sse2" alone also brings cpuid, mmx, cmov and sse,
  // while in "mmx+sse2" it adds just its own bit.
  for (const auto& t : kTierNames)
    if (text == t.Name) return t.Mask;
  uint32_t mask = 0;
  for (;;) {
    // Without a '+' the position is npos, and substr then takes all that is left as the last name.
    const size_t plus = text.find('+');
    const std::string_view name = text.substr(0, plus);
    bool known = false;
    for (const auto& n : kFeatureNames)
      if (name == n.Name) {
        mask |= n.Feature;
        known = true;
      }
    if (!known) return std::nullopt;  // also an empty name: "", "a++b", "sse2+"
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  return mask;
}

std::string CpuFeatureText(uint32_t flags) {
  std::string out;
  for (const auto& n : kFeatureNames) {
    if (!(flags & n.Feature)) continue;
    if (!out.empty()) out += '+';
    out += n.Name;
  }
  return out.empty() ? "none" : out;
}

}  // namespace qel
