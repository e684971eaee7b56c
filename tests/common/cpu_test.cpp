/*
 * Replays recorded or hand-built CPUID registers through IdentifyCpu and compares the decoded
 * record and its texts with known values. A dump source answers each leaf from a map, so
 * processors of other vendors and ages can be tested on one host; small helpers build the vendor
 * and brand leaves, and identify runs the decoder on a zeroed record. The last two tests stand
 * apart: one checks frequency rounding, the other the record filled for the running process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu.h"

namespace qel {
namespace {

// One row of a dump: the leaf and subleaf asked for, then the registers in the order EAX, EBX,
// ECX, EDX.
struct Leaf {
  uint32_t leaf, sub, eax, ebx, ecx, edx;
};

// A processor replayed from a register dump (tools/cpuid_dump.cpp prints one).
// Leaves the dump does not hold read as zeros.
class TDumpSource final : public ICpuidSource {
 public:
  TDumpSource(std::vector<Leaf> leaves, uint64_t xcr0, bool available = true) : xcr0_(xcr0), available_(available) {
    // Rows are keyed by leaf and subleaf; a repeated pair would overwrite the earlier row.
    for (const auto& l : leaves) regs_[{l.leaf, l.sub}] = TCpuidRegs{l.eax, l.ebx, l.ecx, l.edx};
  }
  bool CpuidAvailable() override { return available_; }
  TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t sub) override {
    auto it = regs_.find({leaf, sub});
    return it == regs_.end() ? TCpuidRegs{} : it->second;
  }
  uint64_t ReadXcr(uint32_t index) override {
    // Counts the reads so that a test can prove XCR0 was left alone; on a real processor XGETBV
    // faults unless the system has enabled XSAVE.
    ++xgetbv_calls;
    return index == 0 ? xcr0_ : 0;
  }
  int xgetbv_calls = 0;

 private:
  std::map<std::pair<uint32_t, uint32_t>, TCpuidRegs> regs_;
  uint64_t xcr0_;
  bool available_;
};

// Leaf 0 for a vendor text and leaves 80000002h-80000004h for a brand string.
Leaf vendor_leaf(uint32_t max_leaf, const char (&id)[13]) {
  // The array type admits only a literal of exactly twelve characters plus the NUL, so shorter ids
  // must be padded.
  uint32_t w[3];
  std::memcpy(w, id, 12);
  // CPUID spreads the vendor id over EBX, EDX, ECX in that order, while Leaf lists ECX before EDX,
  // hence w[2] before w[1]: "GenuineIntel" is stored as Genu, ntel, ineI.
  return {0, 0, max_leaf, w[0], w[2], w[1]};
}
std::vector<Leaf> brand_leaves(const std::string& brand) {
  char buf[48] = {};
  // At most 47 characters are copied, so the zeroed buffer keeps a closing NUL; the X7460 name
  // fills all 47.
  std::memcpy(buf, brand.data(), std::min<size_t>(brand.size(), 47));
  std::vector<Leaf> out;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t w[4];
    // Each leaf carries 16 characters, four per register from EAX to EDX.
    std::memcpy(w, buf + 16 * i, 16);
    out.push_back({0x80000002u + i, 0, w[0], w[1], w[2], w[3]});
  }
  return out;
}
std::vector<Leaf> join(std::vector<Leaf> a, const std::vector<Leaf>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TCpuIdentity identify(TDumpSource& src) {
  // Zeroed first, so fields the decoder does not write compare as zero.
  TCpuIdentity r{};
  IdentifyCpu(src, r);
  return r;
}

// Recorded on this project's build machine: an AMD EPYC (family 1Ah) guest.
TDumpSource amd_epyc() {
  // The last argument is XCR0: 0xE7 has bits 0 to 2 and 5 to 7 set, so the system saves the SSE,
  // AVX and AVX-512 registers.
  return TDumpSource(
      {
          {0x00000000, 0, 0x0000000D, 0x68747541, 0x444D4163, 0x69746E65},
          {0x00000001, 0, 0x00B00F21, 0xA9FE0800, 0xFED83203, 0x178BFBFF},
          {0x00000006, 0, 0x00000004, 0x00000000, 0x00000000, 0x00000000},
          {0x00000007, 0, 0x00000001, 0xF1BB03A9, 0x18005F42, 0x00000110},
          {0x0000000D, 0, 0x000000E7, 0x00000980, 0x00000980, 0x00000000},
          {0x80000000, 0, 0x80000021, 0x68747541, 0x444D4163, 0x69746E65},
          {0x80000001, 0, 0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF},
          {0x80000002, 0, 0x6469784F, 0x69562065, 0x61757472, 0x7554206C},
          {0x80000003, 0, 0x2D6E6972, 0x656B696C, 0x6F725020, 0x73736563},
          {0x80000004, 0, 0x2020726F, 0x20202020, 0x20202020, 0x00202020},
          {0x80000005, 0, 0xFF60FF40, 0xFF60FF40, 0x300C0140, 0x20080140},
          {0x80000006, 0, 0x40802040, 0x60804040, 0x04006140, 0x0FE09140},
          {0x80000007, 0, 0x00000000, 0x00000000, 0x00000000, 0x00000100},
          {0x80000008, 0, 0x00003030, 0x20000005, 0x00000000, 0x00000000},
      },
      0xE7);
}

TEST(CpuIdentity, AmdFromRecordedDump) {
  auto src = amd_epyc();
  const TCpuIdentity r = identify(src);
  EXPECT_EQ(r.VendorCode, VENDOR_AMD);
  EXPECT_EQ(VendorNameText(r), "AMD");
  EXPECT_EQ(VendorIdText(r), "AuthenticAMD");
  // The processor pads its name with blanks; the record keeps them.
  EXPECT_EQ(CpuNameText(r), "Oxide Virtual Turin-like Processor" + std::string(13, ' '));
  // Signature 0x00B00F21 is kept in its raw fields: family 15 and extended family 11 are not added
  // up to 26 (1Ah).
  EXPECT_EQ(r.Family, 15);
  EXPECT_EQ(r.ExtendedFamily, 11);
  EXPECT_EQ(r.Model, 2);
  EXPECT_EQ(r.Stepping, 1);
  // From 80000005h: ECX 0x300C0140 reads as 0x30 = 48 KB, 0x0C = 12 ways and 0x40 = 64 bytes a
  // line; the top byte of EDX, 0x20, gives 32 KB of code cache.
  EXPECT_EQ(r.L1DataSize, 48u);
  EXPECT_EQ(r.L1DataWays, 12);
  EXPECT_EQ(r.L1DataLine, 64);
  EXPECT_EQ(r.L1CodeSize, 32u);
  // 80000006h ECX 0x04006140 holds the size in its upper half, 0x0400 = 1024 KB, and the
  // associativity code in bits 15-12.
  EXPECT_EQ(r.L2Size, 1024u);
  EXPECT_EQ(r.L2Ways, 6);             // the raw associativity code
  EXPECT_EQ(r.L3Size, 0x3F8u * 512);  // bits 31-18 in units of 512 KB
  EXPECT_EQ(r.L3Ways, 9);
  // The low byte of 80000008h ECX is the core count less one, here 0.
  EXPECT_EQ(r.Cores, 1);
  EXPECT_TRUE(r.HasExtendedCpuid);
  EXPECT_TRUE(r.Is64Bits);
  EXPECT_TRUE(r.DepCapable);
  EXPECT_FALSE(r.HasFma3);
  EXPECT_EQ(r.Xcr0, 0xE7u);
  EXPECT_EQ(r.VendorSpecific.Amd.PhysicalAddressBits, 48);
  EXPECT_EQ(CpuInstructionSetText(r), "MMX,ExMMX,sse,sse2 (slow),sse3,ssse3,sse41,sse42,sse4A,avx,avx2,bmi1,bmi2,aes");
}

// A Xeon of the 7400 series whose caches come from leaf-2 descriptors only:
// 2Ch (L1 data), 30h (L1 code), 7Dh (L2, since 80000006h reports none) and
// ECh (L3).
TDumpSource intel_descriptors(uint32_t l2_leaf_ecx) {
  // l2_leaf_ecx becomes ECX of 80000006h, so the caller chooses whether the L2 size comes from
  // there or from descriptor 7Dh.
  return TDumpSource(join(
                         {
                             vendor_leaf(0x0B, "GenuineIntel"),
                             {0x00000001, 0, 0x000106D1, 0x00060800, 0x000CE3BD, 0xBFEBFBFF},
                             {0x00000002, 0, 0x7D2C3001, 0x5657B1EC, 0x00000000, 0x00000000},
                             {0x00000004, 0, 0x14000121, 0x01C0003F, 0x0000003F, 0x00000001},
                             {0x00000006, 0, 0x00000001, 0x00000002, 0x00000001, 0x00000000},
                             {0x80000000, 0, 0x80000008, 0, 0, 0},
                             {0x80000001, 0, 0x00000000, 0x00000000, 0x00000001, 0x20100000},
                             {0x80000006, 0, 0x00000000, 0x00000000, l2_leaf_ecx, 0x00000000},
                             {0x80000008, 0, 0x00003028, 0, 0, 0},
                         },
                         brand_leaves("Intel(R) Xeon(R) CPU           X7460  @ 2.66GHz")),
                     0);
}

TEST(CpuIdentity, IntelCachesFromLeaf2Descriptors) {
  auto src = intel_descriptors(0);
  const TCpuIdentity r = identify(src);
  EXPECT_EQ(r.VendorCode, VENDOR_INTEL);
  EXPECT_EQ(CpuNameText(r), "Intel(R) Xeon(R) CPU           X7460  @ 2.66GHz");
  EXPECT_EQ(r.Family, 6);
  EXPECT_EQ(r.Model, 13);
  EXPECT_EQ(r.ExtendedModel, 1);
  // Leaf 2 packs one descriptor per byte: EAX 0x7D2C3001 holds 7Dh, 2Ch and 30h above the count
  // byte 01h, and ECh is the low byte of EBX.
  EXPECT_EQ(r.L1DataSize, 32u);
  EXPECT_EQ(r.L1DataWays, 8);
  EXPECT_EQ(r.L1DataLine, 64);
  EXPECT_EQ(r.L1CodeSize, 32u);
  EXPECT_EQ(r.L2Size, 2048u);
  EXPECT_EQ(r.L2Ways, 8);
  EXPECT_EQ(r.L3Size, 24576u);
  EXPECT_EQ(r.L3Ways, 24);
  EXPECT_EQ(r.L3Line, 64);
  // Leaf 4 EAX 0x14000121 has 5 in bits 31-26, one less than the result; the 6 logical processors
  // are bits 23-16 of leaf 1 EBX.
  EXPECT_EQ(r.Cores, 6);
  EXPECT_TRUE(r.HyperThreading);
  EXPECT_EQ(r.LogicalProcessors, 6);
  EXPECT_TRUE(r.Is64Bits);
  EXPECT_TRUE(r.DepCapable);
  EXPECT_EQ(r.VendorSpecific.Intel.PhysicalAddressBits, 40);
  EXPECT_EQ(src.xgetbv_calls, 0);  // no AVX, so XCR0 is never read
  // Model 13 of extended model 1 is no Pentium M: its SSE2 is not slow.
  EXPECT_EQ(CpuInstructionSetText(r), "MMX,sse,sse2,sse3,ssse3 (slow),sse41");

  // With an L2 reported by 80000006h, descriptor 7Dh adds nothing.
  auto with_l2 = intel_descriptors(0x0C006040);
  const TCpuIdentity r2 = identify(with_l2);
  EXPECT_EQ(r2.L2Size, 3072u);
  EXPECT_EQ(r2.L2Ways, 6);
  EXPECT_EQ(r2.L3Size, 24576u);
}

// A Skylake desktop processor: leaf 2 only says "see leaf 4" (FFh), and the
// system does not save the AVX registers (XCR0 = 3).
TEST(CpuIdentity, IntelLeaf4CachesAndNoAvxWithoutSystemSupport) {
  TDumpSource src(join(
                      {
                          vendor_leaf(0x16, "GenuineIntel"),
                          {0x00000001, 0, 0x000506E3, 0x00100800, 0x7FFAFBBF, 0xBFEBFBFF},
                          {0x00000002, 0, 0x76036301, 0x00F0B5FF, 0x00000000, 0x00C30000},
                          {0x00000004, 0, 0x1C004121, 0x01C0003F, 0x0000003F, 0x00000000},
                          {0x00000004, 1, 0x1C004122, 0x01C0003F, 0x0000003F, 0x00000000},
                          {0x00000004, 2, 0x1C004143, 0x00C0003F, 0x000003FF, 0x00000000},
                          {0x00000004, 3, 0x1C03C163, 0x03C0003F, 0x00001FFF, 0x00000006},
                          {0x00000007, 0, 0x00000000, 0x029C67AF, 0x00000000, 0x00000000},
                          {0x80000000, 0, 0x80000008, 0, 0, 0},
                          {0x80000001, 0, 0x00000000, 0x00000000, 0x00000121, 0x2C100800},
                          {0x80000006, 0, 0x00000000, 0x00000000, 0x01006040, 0x00000000},
                      },
                      brand_leaves("Intel(R) Core(TM) i7-6700 CPU @ 3.40GHz")),
                  0x3);
  const TCpuIdentity r = identify(src);
  // Leaf 4 gives a size as ways x line x sets, each stored less one: L1 data is 8 x 64 x 64 = 32
  // KB, L3 is 16 x 64 x 8192 = 8 MB.
  EXPECT_EQ(r.L1DataSize, 32u);
  EXPECT_EQ(r.L1CodeSize, 32u);
  EXPECT_EQ(r.L2Size, 256u);  // from 80000006h, not from leaf 4
  // The ways tell the sources apart: leaf 4 would give 4, while 80000006h holds code 6.
  EXPECT_EQ(r.L2Ways, 6);
  EXPECT_EQ(r.L3Size, 8192u);
  EXPECT_EQ(r.L3Ways, 16);
  EXPECT_EQ(r.Cores, 8);
  EXPECT_EQ(r.Xcr0, 3u);
  // Leaf 1 does report AVX, but XCR0 = 3 lacks bit 2, which stands for the upper halves of the YMM
  // registers.
  EXPECT_FALSE(r.Has(avx));
  // AVX2 needs the same saved registers as AVX; BMI does not.
  EXPECT_FALSE(r.Has(avx2));
  EXPECT_TRUE(r.Has(bmi1));
  EXPECT_TRUE(r.Has(bmi2));
  EXPECT_TRUE(r.HasFma3);
  EXPECT_EQ(CpuInstructionSetText(r), "MMX,sse,sse2,sse3,ssse3,sse41,sse42,bmi1,bmi2,aes,Fma3");

  // The same processor on a system that saves them.
  TDumpSource saved(join(
                        {
                            vendor_leaf(0x16, "GenuineIntel"),
                            {0x00000001, 0, 0x000506E3, 0x00100800, 0x7FFAFBBF, 0xBFEBFBFF},
                            {0x00000007, 0, 0x00000000, 0x029C67AF, 0x00000000, 0x00000000},
                        },
                        {}),
                    0x7);
  // XCR0 = 7 adds bit 2; the rows left out of this dump read as zeros and do not affect the AVX
  // flags.
  const TCpuIdentity r2 = identify(saved);
  EXPECT_TRUE(r2.Has(avx));
  EXPECT_TRUE(r2.Has(avx2));
}

TEST(CpuIdentity, UnknownVendorAndNoCpuid) {
  TDumpSource zhaoxin(join(
                          {
                              vendor_leaf(0x0D, "  Shanghai  "),
                              {0x00000001, 0, 0x000107B5, 0x00080800, 0x7ED8320B, 0xBFEBFBFF},
                              {0x80000000, 0, 0x80000008, 0, 0, 0},
                          },
                          brand_leaves("ZHAOXIN KaiXian KX-U6780A@2.7GHz")),
                      0x7);
  const TCpuIdentity u = identify(zhaoxin);
  EXPECT_TRUE(u.HasCpuid);
  EXPECT_EQ(u.VendorCode, VENDOR_UNKNOWN);
  EXPECT_EQ(VendorNameText(u), "Unknown");
  // The brand leaves do hold a name, but it is not used for a vendor the decoder does not know.
  EXPECT_EQ(CpuNameText(u), "Unknown");
  EXPECT_EQ(u.Family, 7);
  // The raw EDX is kept although its flags are not decoded: bit 23 (MMX) is set here, yet HasMmx
  // stays false.
  EXPECT_EQ(u.Features, 0xBFEBFBFFu);
  EXPECT_FALSE(u.HasMmx);
  EXPECT_EQ(CpuInstructionSetText(u), "");

  TDumpSource none({}, 0, false);
  const TCpuIdentity n = identify(none);
  EXPECT_FALSE(n.HasCpuid);
  // Without CPUID these values are defaults, not readings: family 4, one core, one logical
  // processor.
  EXPECT_EQ(n.Family, 4);
  EXPECT_EQ(CpuNameText(n), "Unknown");
  EXPECT_EQ(n.LogicalProcessors, 1);
  EXPECT_EQ(n.Cores, 1);
  EXPECT_EQ(n.SseSet, 0);
}

TEST(CpuIdentity, OldProcessorsGetTheirNameFromTheFamilyTable) {
  // An Athlon XP without extended leaves: the name carries 0x99 (TM sign of
  // Windows-1252), shown as UTF-8.
  TDumpSource athlon({vendor_leaf(1, "AuthenticAMD"), {0x00000001, 0, 0x00000681, 0, 0, 0x0383FBFF}}, 0);
  const TCpuIdentity a = identify(athlon);
  // Signature 0x681 is family 6, model 8. Bits 23 and 25 of EDX 0x0383FBFF give MMX and SSE; bit
  // 26, SSE2, is clear.
  EXPECT_EQ(CpuNameText(a), "AMD Athlon\u2122 XP (Model 8)");
  EXPECT_EQ(CpuInstructionSetText(a), "MMX,sse");

  // The low byte of leaf 1 EBX is the brand index; 3 with signature 0x683 names the Xeon.
  TDumpSource p3({vendor_leaf(2, "GenuineIntel"), {0x00000001, 0, 0x00000683, 0x00000003, 0, 0x0383FBFF}}, 0);
  EXPECT_EQ(CpuNameText(identify(p3)), "Pentium III Xeon");
}

TEST(CpuIdentity, RoundToCommonFrequency) {
  // Endings 20, 33 and 66 win where they are close: 2425 is 5 from 2420 and 8 from 2433, while
  // 2427 is 7 and 6 away. Other values go to the nearest ten, halves upwards (1995 to 2000), and
  // the negative one comes back unchanged.
  const std::pair<int32_t, int32_t> cases[] = {
      {2394, 2390}, {1995, 2000}, {3327, 3333}, {2410, 2420}, {2499, 2500}, {2466, 2466}, {2425, 2420},
      {2427, 2433}, {3000, 3000}, {55, 60},     {52, 50},     {-5, -5},     {0, 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundToCommonFrequency(in), out) << in;
}

TEST(CpuIdentity, ProcessRecordIsFilled) {
  EXPECT_TRUE(CpuIdentity.HasCpuid);
  EXPECT_NE(CpuIdentity.VendorName[0], '\0');
  EXPECT_TRUE(CpuIdentity.FdivOk);
  EXPECT_GE(CpuIdentity.ProcessCpus, 1);
  // A process may be bound to fewer processors than the system has.
  EXPECT_GE(CpuIdentity.SystemCpus, CpuIdentity.ProcessCpus);
  // Bit 4 is the time-stamp counter, which the clock measurement needs; without it the clock is
  // not checked.
  if (CpuIdentity.Features & (1u << 4)) {
    EXPECT_GT(CpuIdentity.Clock.RawMHz, 100);
    EXPECT_GT(CpuIdentity.Clock.Cycles, 0);
  }
}

}  // namespace
}  // namespace qel
