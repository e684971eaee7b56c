/*
 * Builds the record of the processor the process runs on and turns parts of it into text.
 * FillCpuIdentity drives the work: it hands the hardware source to IdentifyCpu, which picks a
 * Decoder method by the vendor string, and then adds the division test, the clock rate and the
 * affinity masks. The Decoder methods compare leaf numbers with the highest ones the processor
 * reports and keep the feature words that later steps test. StartCpuUnit stores the result in a
 * static record, which the rest of the program reads through the const reference CpuIdentity.
 */
#include "common/cpu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/cpu_affinity.h"
#include "common/cpu_cache_table.h"
#include "rtl/codepage.h"
#include "rtl/math.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QEL_X86 1
#endif

namespace qel {

// With a trivial default constructor the static record at the end is only zero-initialised, so no
// constructor can run later and wipe a record that is already filled.
static_assert(std::is_trivially_default_constructible_v<TCpuIdentity>,
              "the record is filled before dynamic initialisation");
// A vendor record that outgrows 186 bytes, or a change in the size of the area they share, stops
// the build here.
static_assert(sizeof(TIntelSpecific) <= 186 && sizeof(TAmdSpecific) <= 186 && sizeof(TTransmetaSpecific) <= 186 &&
              sizeof(TVendorSpecific) == 188);

// ---- the processor ------------------------------------------------------------

bool CpuidAvailable() {
#if defined(__x86_64__)
  return true;  // every x86-64 processor has CPUID
#elif defined(__i386__)
  // Flip bit 21 (ID) of the flags register and see whether the change sticks.
  uint32_t before, after;
  // The first pushfl saves the flags that the last popfl restores. In between, the copy with bit
  // 21 flipped is loaded into the flags and read back; where the bit cannot change, both values
  // agree and the test below gives false.
  __asm__ volatile(
      "pushfl\n\tpushfl\n\tpopl %0\n\tmovl %0, %1\n\txorl $0x200000, %0\n\t"
      "pushl %0\n\tpopfl\n\tpushfl\n\tpopl %0\n\tpopfl"
      : "=&r"(after), "=&r"(before));
  return ((before ^ after) & 0x200000) != 0;
#else
  return false;
#endif
}

TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t subleaf) {
  // Stays all zero where there is no CPUID instruction to run.
  TCpuidRegs r{};
#ifdef QEL_X86
  // The subleaf goes into ECX, which leaves such as 4 and 7 read as an input; without it they
  // would answer for whatever ECX happened to hold.
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

uint64_t ReadXcr(uint32_t index) {
#ifdef QEL_X86
  uint32_t lo = 0, hi = 0;
  // xgetbv, spelled out so that no -mxsave is needed; callers test the
  // OSXSAVE bit first.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));
  return (uint64_t(hi) << 32) | lo;
#else
  (void)index;
  return 0;
#endif
}

uint64_t ReadTimeStamp() {
#ifdef QEL_X86
  return __rdtsc();
#else
  return 0;
#endif
}

namespace {
// Passes the ICpuidSource calls on to the free functions of the same names. The qel:: in front of
// them is needed: without it each method would find itself first and call itself without end.
class THardwareCpuidSource final : public ICpuidSource {
 public:
  bool CpuidAvailable() override { return qel::CpuidAvailable(); }
  TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t subleaf) override { return qel::CpuIdLeaf(leaf, subleaf); }
  uint64_t ReadXcr(uint32_t index) override { return qel::ReadXcr(index); }
};
}  // namespace

ICpuidSource& HardwareCpuidSource() {
  static THardwareCpuidSource source;
  return source;
}

// Moves the last two digits to the nearest entry of kSteps, a tie going up; a negative value comes
// back unchanged. 2333 stays, since 33 is an entry; 3192 lies between 90 and 100 and becomes 3190;
// 2395 is a tie and becomes 2400.
int32_t RoundToCommonFrequency(int32_t mhz) {
  if (mhz < 0) return mhz;
  static constexpr int32_t kSteps[] = {0, 20, 33, 50, 60, 66, 80, 90, 100};
  const int32_t r = mhz % 100;
  size_t k = 1;
  while (kSteps[k] <= r) ++k;  // r < 100, so the last entry stops the walk
  const int32_t lower = kSteps[k - 1], upper = kSteps[k];
  return r - lower < upper - r ? mhz - (r - lower) : mhz + (upper - r);
}

// ---- decoding -----------------------------------------------------------------

namespace {

constexpr bool bit(uint32_t v, int n) { return (v >> n) & 1u; }
// Both ends are inclusive, so bits(0x306A9, 7, 4) is 0xA. The field must be narrower than 32 bits,
// because a shift by the full width is undefined.
constexpr uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1u); }

// Clears the whole field first, so nothing of a longer earlier text remains, and copies at most
// size - 1 bytes, so the text always ends in a zero.
void set_text(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  std::memcpy(field, text, std::min(std::strlen(text), size - 1));
}

// Fills one record from one source. The record must arrive cleared, because cache sizes are added
// to it and instruction sets are or-ed in. IdentifyCpu sets n before it calls a method; leaf1_ecx,
// ext_edx and ext_ecx are set by the Intel and AMD methods on their way and must be there before
// the feature tests that use them.
struct Decoder {
  ICpuidSource& src;
  TCpuIdentity& r;
  uint32_t n = 0;  // highest standard leaf
  uint32_t leaf1_ecx = 0;
  // Both stay zero when leaf 80000001h is not read, so tests on them then find no feature.
  uint32_t ext_edx = 0, ext_ecx = 0;

  TCpuidRegs leaf(uint32_t l, uint32_t sub = 0) { return src.CpuIdLeaf(l, sub); }

  // Stores the fields as they stand in EAX, without joining the extended parts to the base ones.
  // 0x306A9 gives family 6, model 10, extended model 3 and stepping 9. Without with_type the
  // ProcessorType already in the record is kept.
  void signature(uint32_t eax, bool with_type) {
    if (with_type) r.ProcessorType = static_cast<uint8_t>(bits(eax, 13, 12));
    r.Family = static_cast<uint8_t>(bits(eax, 11, 8));
    r.ExtendedFamily = static_cast<uint8_t>(bits(eax, 27, 20));
    r.Model = static_cast<uint8_t>(bits(eax, 7, 4));
    r.ExtendedModel = static_cast<uint8_t>(bits(eax, 19, 16));
    r.Stepping = static_cast<uint8_t>(bits(eax, 3, 0));
  }

  // A count of zero is stored as 1. When the feature bit is clear, LogicalProcessors keeps the 1
  // that IdentifyCpu put there.
  void hyper_threading(const TCpuidRegs& l1) {
    r.HyperThreading = bit(l1.edx, 28);
    if (r.HyperThreading) {
      const uint8_t lp = static_cast<uint8_t>(bits(l1.ebx, 23, 16));
      r.LogicalProcessors = lp ? lp : 1;
    }
  }

  // Reads leaves 1 and 2. Intel runs it always, AMD, Cyrix and VIA only when they have no extended
  // leaves, and an unknown vendor gets nothing else. VendorCode must be set before the call,
  // because it decides whether the Intel fields of leaf 1 are taken.
  void read_standard_leaves() {
    if (n == 0) return;
    const TCpuidRegs l1 = leaf(1);
    signature(l1.eax, true);
    r.Features = l1.edx;
    if (r.VendorCode == VENDOR_INTEL) {
      leaf1_ecx = l1.ecx;
      auto& v = r.VendorSpecific.Intel;
      v.Features2 = l1.ecx;
      v.BrandIndex = static_cast<uint8_t>(bits(l1.ebx, 7, 0));
      v.CLFlushLineSize = static_cast<uint8_t>(bits(l1.ebx, 15, 8));
      v.ApicId = static_cast<uint8_t>(bits(l1.ebx, 31, 24));
      hyper_threading(l1);
    }
    if (n > 1) {
      r.HasCacheInfo = true;
      const TCpuidRegs l2 = leaf(2);
      auto& d = r.VendorSpecific.Intel.CacheDescriptors;
      d[0] = l2.eax;
      d[1] = l2.ebx;
      d[2] = l2.ecx;
      d[3] = l2.edx;
    }
  }

  // 48 characters from leaves 80000002h-80000004h, as far as they exist.
  void brand_string(uint32_t m) {
    for (uint32_t i = 0; i < 3; ++i) {
      // Part i needs leaf 80000002h + i. With m = 80000003h two parts are read, 32 characters, and
      // the rest of the name stays zero; with m = 0 the name stays empty, which lets
      // identify_intel fall back to intel_name.
      if (m <= 0x80000001u + i) break;
      const TCpuidRegs b = leaf(0x80000002u + i);
      const uint32_t words[4] = {b.eax, b.ebx, b.ecx, b.edx};
      std::memcpy(r.CpuName + 16 * i, words, 16);
    }
    // A processor may fill all 48 bytes, so the last one is given up to end the text.
    r.CpuName[47] = '\0';
  }

  void address_widths(uint8_t& physical, uint8_t& linear, const TCpuidRegs& l) {
    physical = static_cast<uint8_t>(bits(l.eax, 7, 0));
    linear = static_cast<uint8_t>(bits(l.eax, 15, 8));
  }

  // The AVX, AVX2 and BMI steps shared by Intel and AMD.
  void avx_and_bmi(uint32_t ecx) {
    // A processor without the AVX bit leaves here, so its leaf 7 is not read and the BMI bits stay
    // unset too.
    if (!bit(ecx, 28)) return;
    if (bit(ecx, 27)) {  // the system uses XSAVE, so XGETBV may run
      r.Xcr0 = src.ReadXcr(0);
      // Only a system that saves the SSE and AVX registers lets AVX run.
      if ((r.Xcr0 & 0x6) == 0x6) r.SseSet |= avx;
    }
    if (n > 6) {
      const uint32_t ebx7 = leaf(7).ebx;
      // AVX2 works on the same registers, so it needs the same support.
      if (bit(ebx7, 5) && r.Has(avx)) r.SseSet |= avx2;
      // The BMI instructions work on the general registers, so unlike AVX2 they do not depend on
      // what the system saves. BMI2 is looked at only where BMI1 is present.
      if (bit(ebx7, 3)) {
        r.SseSet |= bmi1;
        if (bit(ebx7, 8)) r.SseSet |= bmi2;
      }
    }
  }

  // Needs HasExtendedCpuid and ext_edx, so it has to run after the vendor method has read leaf
  // 80000001h.
  void long_mode_and_nx() {
    r.Is64Bits = r.HasExtendedCpuid && bit(ext_edx, 29);
    r.DepCapable = r.HasExtendedCpuid && bit(ext_edx, 20);
  }

  // Adds one cache to the record. Sizes of the same kind add up, while line size and ways are
  // those of the last cache added. Kinds without a case change nothing.
  void add_cache(TCacheDescriptorKind kind, uint32_t size, uint8_t line, uint8_t ways, uint8_t sector,
                 bool l2_from_leaf) {
    switch (kind) {
      case cdL1Code:
        r.L1CodeSize += size;
        r.L1CodeLine = line;
        r.L1CodeWays = ways;
        break;
      case cdL1Data:
        r.L1DataSize += size;
        r.L1DataLine = line;
        r.L1DataWays = ways;
        break;
      case cdL2:
        // The extended leaf has already given the L2 size; adding the descriptor as well would
        // count the same cache twice.
        if (l2_from_leaf) break;
        r.L2Size += size;
        r.L2Line = line;
        r.L2Ways = ways;
        break;
      case cdL3:
        r.L3Size += size;
        r.L3Line = line;
        r.L3Ways = ways;
        r.L3LinesPerSector = sector;
        break;
      default:
        break;
    }
  }

  // Leaf 4, for processors whose leaf 2 only says "see leaf 4".
  void deterministic_caches(bool l2_from_leaf) {
    if (n < 4) return;
    // A type of 0 ends the list; the limit of 16 ends the walk for a source that never reports
    // one.
    for (uint32_t sub = 0; sub < 16; ++sub) {
      const TCpuidRegs c = leaf(4, sub);
      const uint32_t type = bits(c.eax, 4, 0), level = bits(c.eax, 7, 5);
      if (type == 0) break;
      // The register fields hold each value less one. With 8 ways, 1 partition, 64-byte lines and
      // 64 sets the product is 32768 bytes, so kb is 32; it is formed in 64 bits so that a large
      // cache does not overflow before the division.
      const uint32_t ways = bits(c.ebx, 31, 22) + 1, partitions = bits(c.ebx, 21, 12) + 1;
      const uint32_t line = bits(c.ebx, 11, 0) + 1, sets = c.ecx + 1;
      const uint32_t kb = static_cast<uint32_t>(uint64_t(ways) * partitions * line * sets / 1024);
      // Type 1 is data and type 2 is code. A level 1 cache of another type, or a level above 3,
      // stays cdOther, and add_cache ignores it.
      TCacheDescriptorKind kind = cdOther;
      if (level == 1 && type == 1)
        kind = cdL1Data;
      else if (level == 1 && type == 2)
        kind = cdL1Code;
      else if (level == 2)
        kind = cdL2;
      else if (level == 3)
        kind = cdL3;
      // The record keeps these values in single bytes, so anything above 255 is stored as 255
      // instead of wrapping round. One partition is passed on as 0.
      add_cache(kind, kb, static_cast<uint8_t>(std::min<uint32_t>(line, 255)),
                static_cast<uint8_t>(std::min<uint32_t>(ways, 255)),
                static_cast<uint8_t>(partitions > 1 ? std::min<uint32_t>(partitions, 255) : 0), l2_from_leaf);
    }
  }

  // Works on values that identify_intel has already stored: the extended L2 word and the four
  // registers of leaf 2. If the L2 word is not zero, it alone gives the L2 fields; 0x01006040, for
  // example, means 256 KB with 64-byte lines.
  void intel_caches() {
    const uint32_t l2 = r.VendorSpecific.Intel.L2CacheInfo;
    const bool l2_from_leaf = l2 != 0;
    if (l2_from_leaf) {
      r.L2Size = bits(l2, 31, 16);
      r.L2Line = static_cast<uint8_t>(bits(l2, 7, 0));
      r.L2Ways = static_cast<uint8_t>(bits(l2, 15, 12));
    }
    const auto table = IntelCacheDescriptors();
    bool use_leaf4 = false;
    for (int reg = 0; reg < 4; ++reg) {
      const uint32_t v = r.VendorSpecific.Intel.CacheDescriptors[reg];
      if (bit(v, 31)) continue;  // the register holds no descriptors
      for (int b = 0; b < 4; ++b) {
        if (reg == 0 && b == 0) continue;  // the low byte of EAX is the call count
        const uint8_t d = static_cast<uint8_t>(v >> (8 * b));
        if (d == 0) continue;
        // Only noted here, so that leaf 4 is walked once after the loop, however often the marker
        // turns up.
        if (d == kDescriptorUseLeaf4) use_leaf4 = true;
        for (const auto& row : table) {
          // The walk goes on after a match, so a descriptor with more than one row in the table
          // adds each of them.
          if (row.Descriptor != d) continue;
          TCacheDescriptorKind kind = row.Kind;
          // 49h is a third-level cache on the Xeon MP of family 0Fh, model 06h.
          if (d == 0x49 && r.Family == 15 && r.Model == 6) kind = cdL3;
          add_cache(kind, static_cast<uint32_t>(row.Size), row.LineSize, row.Ways, row.LinesPerSector, l2_from_leaf);
        }
      }
    }
    if (use_leaf4) deterministic_caches(l2_from_leaf);
  }

  // Makes up a name for a processor that has no brand string. Within family 6 the model alone does
  // not settle it: model 5 is a Celeron without L2 cache, a Pentium II Xeon with 1024 or 2048 KB
  // and a Pentium II with any other size, so L2Size must be known before the call.
  void intel_name() {
    const uint8_t M = r.Model, B = r.VendorSpecific.Intel.BrandIndex;
    const uint32_t L2 = r.L2Size;
    std::string name;
    switch (r.Family) {
      case 4:
        switch (M) {
          case 1:
            name = "Intel 486DX Processor";
            break;
          case 2:
            name = "Intel 486SX Processor";
            break;
          case 3:
            name = "Intel DX2 Processor";
            break;
          case 4:
            name = "Intel 486 Processor";
            break;
          case 5:
            name = "Intel SX2 Processor";
            break;
          case 7:
            name = "Write-Back Enhanced Intel DX2 Processor";
            break;
          case 8:
            name = "Intel DX4 Processor";
            break;
          default:
            name = "Intel 486 Processor";
            break;
        }
        break;
      case 5:
        name = "Pentium";
        break;
      case 6:
        switch (M) {
          case 1:
            name = "Pentium Pro";
            break;
          case 3:
            name = "Pentium II";
            break;
          case 5:
            name = L2 == 0 ? "Celeron" : (L2 == 1024 || L2 == 2048) ? "Pentium II Xeon" : "Pentium II";
            break;
          case 6:
            name = (L2 == 0 || L2 == 128) ? "Celeron" : "Pentium II";
            break;
          case 7:
            name = (L2 == 1024 || L2 == 2048) ? "Pentium III Xeon" : "Pentium III";
            break;
          case 8:
            name = B == 1 ? "Celeron" : B == 3 ? "Pentium III Xeon" : "Pentium III";
            break;
          case 10:
            name = "Pentium III Xeon";
            break;
          case 11:
            name = "Pentium III";
            break;
          default:
            name = "P6 (Model " + std::to_string(M) + ")";
            break;
        }
        break;
      case 15:
        name = B == 1 ? "Celeron" : B == 14 ? "Xeon" : "Pentium 4";
        break;
      default:
        name = "P" + std::to_string(r.Family);
        break;
    }
    set_text(r.CpuName, sizeof r.CpuName, name.c_str());
  }

  // The order of the steps matters. VendorCode comes first because read_standard_leaves tests it,
  // the caches come before the name because intel_name looks at L2Size, and the feature words come
  // before the tests at the end.
  void identify_intel() {
    r.VendorCode = VENDOR_INTEL;
    set_text(r.VendorName, sizeof r.VendorName, "Intel");
    read_standard_leaves();
    auto& v = r.VendorSpecific.Intel;
    // The top six bits hold a count less one, so 3 there gives 4 cores. Without leaf 4 the record
    // keeps the single core set by IdentifyCpu.
    if (n > 3) r.Cores = static_cast<uint8_t>((leaf(4, 0).eax >> 26) + 1);
    if (n > 5) v.PowerManagement = leaf(6).eax;
    const uint32_t m = leaf(0x80000000u).eax;
    // A processor without extended leaves may still answer with some number, but one that is not
    // above 80000000h. HasExtendedCpuid then stays false, and so do Is64Bits and DepCapable.
    if (m > 0x80000000u) {
      r.HasExtendedCpuid = true;
      const TCpuidRegs e = leaf(0x80000001u);
      ext_edx = v.ExFeatures = e.edx;
      ext_ecx = v.ExFeatures2 = e.ecx;
    }
    brand_string(m);
    // Has to come before intel_caches, which uses this word to decide whether L2 descriptors
    // count.
    if (m > 0x80000005u) v.L2CacheInfo = leaf(0x80000006u).ecx;
    if (m > 0x80000007u) address_widths(v.PhysicalAddressBits, v.VirtualAddressBits, leaf(0x80000008u));
    if (r.HasCacheInfo) intel_caches();
    if (r.CpuName[0] == '\0') intel_name();

    const uint32_t ecx = leaf1_ecx;
    r.HasAes = bit(ecx, 25);
    r.HasMmx = bit(r.Features, 23);
    r.HasCmov = bit(r.Features, 15);
    if (bit(r.Features, 25)) r.SseSet |= sse;
    if (bit(r.Features, 26)) r.SseSet |= sse2;
    if (bit(ecx, 0)) r.SseSet |= sse3;
    if (bit(ecx, 9)) r.SseSet |= ssse3;
    if (bit(ecx, 19)) r.SseSet |= sse41;
    if (bit(ecx, 20)) r.SseSet |= sse42;
    r.HasFma3 = bit(ecx, 12);
    avx_and_bmi(ecx);
    long_mode_and_nx();
  }

  // Names an AMD processor that reports no extended leaves, and so has no brand string. The bytes
  // \xAE and \x99 are the trademark signs in the ANSI code page, which CpuNameText turns into
  // UTF-8. A hex digit right after such an escape would be read as part of it.
  void amd_name() {
    const uint8_t M = r.Model;
    std::string name;
    auto model = [&](const char* base) { return std::string(base) + " (Model " + std::to_string(M) + ")"; };
    switch (r.Family) {
      case 4:
        name = "Am486(R) or Am5x86";
        break;
      case 5:
        if (M <= 3)
          name = model("AMD-K5");
        else if (M == 6 || M == 7)
          name = model("AMD-K6\xAE");
        else if (M == 8)
          name = model("AMD-K6\xAE-2");
        else if (M == 9)
          name = model("AMD-K6\xAE-III");
        else
          name = model("AMD");
        break;
      case 6:
        switch (M) {
          case 1:
          case 2:
          case 4:
            name = model("AMD Athlon\x99");
            break;
          case 3:
          case 7:
            name = model("AMD Duron\x99");
            break;
          case 6:
          case 8:
          case 10:
            name = model("AMD Athlon\x99 XP");
            break;
          default:
            name = model("AMD");
            break;
        }
        break;
      case 8:
        name = "";
        break;
      default:
        name = "Unknown AMD Chip";
        break;
    }
    set_text(r.CpuName, sizeof r.CpuName, name.c_str());
  }

  // Takes nearly everything from the extended leaves when there are any, and uses leaf 1 only for
  // the features, the brand index, the flush size and the thread count. If leaf 80000000h answers
  // 0, the standard leaves and amd_name take over, and the cache size fields stay zero.
  void identify_amd() {
    r.VendorCode = VENDOR_AMD;
    set_text(r.VendorName, sizeof r.VendorName, "AMD");
    auto& v = r.VendorSpecific.Amd;
    const uint32_t m = leaf(0x80000000u).eax;
    if (m != 0) {
      if (n >= 1) {
        const TCpuidRegs l1 = leaf(1);
        r.Features = l1.edx;
        leaf1_ecx = v.Features2 = l1.ecx;
        v.BrandIndex = static_cast<uint8_t>(bits(l1.ebx, 7, 0));
        v.CLFlushLineSize = static_cast<uint8_t>(bits(l1.ebx, 15, 8));
        v.ApicId = static_cast<uint8_t>(bits(l1.ebx, 31, 24));
        hyper_threading(l1);
      }
      r.HasExtendedCpuid = true;
      if (m > 0x80000000u) {
        const TCpuidRegs e = leaf(0x80000001u);
        ext_edx = v.ExFeatures = e.edx;
        ext_ecx = v.ExFeatures2 = e.ecx;
        v.ExBrandId = static_cast<uint16_t>(e.ebx & 0xFFFF);
        // The signature comes from the extended leaf here, not from leaf 1, and ProcessorType is
        // left at 0.
        signature(e.eax, false);
      }
      brand_string(m);
      if (m > 0x80000004u) {
        r.HasCacheInfo = true;
        v.L1Cache = leaf(0x80000005u);
      }
      if (m > 0x80000005u) v.L2Cache = leaf(0x80000006u);
      // Sizes are in KB: an L1 data word of 0x40020140 gives 64 KB, 2 ways and 64-byte lines. When
      // 80000005h is the highest leaf, the L2 word was never read and the L2 and L3 fields come
      // out as zero.
      if (r.HasCacheInfo) {
        r.L1DataSize = bits(v.L1Cache.ecx, 31, 24);
        r.L1DataWays = static_cast<uint8_t>(bits(v.L1Cache.ecx, 23, 16));
        r.L1DataLine = static_cast<uint8_t>(bits(v.L1Cache.ecx, 7, 0));
        r.L1CodeSize = bits(v.L1Cache.edx, 31, 24);
        r.L1CodeWays = static_cast<uint8_t>(bits(v.L1Cache.edx, 23, 16));
        r.L1CodeLine = static_cast<uint8_t>(bits(v.L1Cache.edx, 7, 0));
        r.L2Size = bits(v.L2Cache.ecx, 31, 16);
        r.L2Ways = static_cast<uint8_t>(bits(v.L2Cache.ecx, 15, 12));
        r.L2Line = static_cast<uint8_t>(bits(v.L2Cache.ecx, 7, 0));
        // The field counts blocks of 512 KB, so 16 there means 8192 KB.
        r.L3Size = bits(v.L2Cache.edx, 31, 18) * 512;
        r.L3Ways = static_cast<uint8_t>(bits(v.L2Cache.edx, 15, 12));
        r.L3Line = static_cast<uint8_t>(bits(v.L2Cache.edx, 7, 0));
      }
      if (m > 0x80000006u) v.AdvancedPowerManagement = leaf(0x80000007u).edx;
      if (m > 0x80000007u) {
        const TCpuidRegs a = leaf(0x80000008u);
        address_widths(v.PhysicalAddressBits, v.VirtualAddressBits, a);
        // The field holds the number of cores less one: 7 gives 8.
        r.Cores = static_cast<uint8_t>(bits(a.ecx, 7, 0) + 1);
      }
    } else {
      read_standard_leaves();
      amd_name();
    }

    // The flags taken from leaf 80000001h are tied to X, so they hold only where the processor has
    // extended leaves.
    const bool X = r.HasExtendedCpuid;
    const uint32_t E = ext_edx, C = ext_ecx, ecx = leaf1_ecx;
    r.HasAes = bit(ecx, 25);
    r.HasMmx = bit(r.Features, 23);
    r.HasCmov = bit(r.Features, 15);
    r.HasExMmx = X && bit(E, 22);
    r.Has3DNow = X && bit(E, 31);
    r.HasEx3DNow = X && bit(E, 30);
    r.HasFma3 = false;
    r.HasFma4 = X && bit(C, 16);
    r.HasCvt16 = X && bit(C, 18);
    r.HasXop = X && bit(C, 11);
    r.HasTbm = X && bit(C, 21);
    if (bit(r.Features, 25)) r.SseSet |= sse;
    if (bit(r.Features, 26)) r.SseSet |= sse2;
    if (bit(ecx, 0)) r.SseSet |= sse3;
    // AMD processors report SSSE3 in the same leaf-1 bit as Intel's.
    if (bit(ecx, 9)) r.SseSet |= ssse3;
    if (X && bit(C, 6)) r.SseSet |= sse4A;
    if (bit(ecx, 19)) r.SseSet |= sse41;
    if (bit(ecx, 20)) r.SseSet |= sse42;
    avx_and_bmi(ecx);
    long_mode_and_nx();
  }

  void identify_cyrix() {
    r.VendorCode = VENDOR_CYRIX;
    set_text(r.VendorName, sizeof r.VendorName, "Cyrix");
    const uint32_t m = leaf(0x80000000u).eax;
    if (m > 0x80000000u) {
      r.HasExtendedCpuid = true;
      const TCpuidRegs e = leaf(0x80000001u);
      // The type is taken as four bits here, where signature takes only two, so that method cannot
      // stand in for these lines.
      r.ProcessorType = static_cast<uint8_t>(bits(e.eax, 15, 12));
      r.Family = static_cast<uint8_t>(bits(e.eax, 11, 8));
      r.Model = static_cast<uint8_t>(bits(e.eax, 7, 4));
      r.Stepping = static_cast<uint8_t>(bits(e.eax, 3, 0));
      r.Features = e.edx;
      brand_string(m);
      if (m > 0x80000004u) {
        r.HasCacheInfo = true;
        const TCpuidRegs c = leaf(0x80000005u);
        // The two L1 words are kept as read; the L1 size, line and ways fields are not filled from
        // them.
        r.VendorSpecific.Cyrix.L1CacheEcx = c.ecx;
        r.VendorSpecific.Cyrix.L1CacheEdx = c.edx;
      }
    } else {
      read_standard_leaves();
      std::string name;
      switch (r.Family) {
        case 4:
          name = "Cyrix MediaGX";
          break;
        case 5:
          name = r.Model == 2 ? "Cyrix 6x86" : r.Model == 4 ? "Cyrix GXm" : "";
          break;
        case 6:
          name = "6x86MX";
          break;
        default:
          name = std::to_string(r.Family) + "x86";
          break;
      }
      set_text(r.CpuName, sizeof r.CpuName, name.c_str());
    }
  }

  // L1 and L2 of VIA and Transmeta, laid out as AMD lays them out.
  void amd_style_l1_l2(uint32_t& data, uint32_t& code, uint32_t& l2, uint32_t m) {
    if (m > 0x80000004u) {
      r.HasCacheInfo = true;
      const TCpuidRegs c5 = leaf(0x80000005u);
      data = c5.ecx;
      code = c5.edx;
      if (m > 0x80000005u) l2 = leaf(0x80000006u).ecx;
      r.L1DataSize = bits(data, 31, 24);
      r.L1DataWays = static_cast<uint8_t>(bits(data, 23, 16));
      r.L1DataLine = static_cast<uint8_t>(bits(data, 7, 0));
      r.L1CodeSize = bits(code, 31, 24);
      r.L1CodeWays = static_cast<uint8_t>(bits(code, 23, 16));
      r.L1CodeLine = static_cast<uint8_t>(bits(code, 7, 0));
      r.L2Size = bits(l2, 31, 16);
      r.L2Ways = static_cast<uint8_t>(bits(l2, 15, 12));
      r.L2Line = static_cast<uint8_t>(bits(l2, 7, 0));
    }
  }

  void identify_via() {
    r.VendorCode = VENDOR_VIA;
    set_text(r.VendorName, sizeof r.VendorName, "Via");
    auto& v = r.VendorSpecific.Via;
    const uint32_t m = leaf(0x80000000u).eax;
    if (m > 0x80000000u) {
      r.HasExtendedCpuid = true;
      const TCpuidRegs e = leaf(0x80000001u);
      signature(e.eax, true);
      // Undoes the two extended fields that signature has just filled, so family and model stand
      // alone for this vendor.
      r.ExtendedFamily = r.ExtendedModel = 0;
      v.ExFeatures = e.edx;
      brand_string(m);
      amd_style_l1_l2(v.L1DataCache, v.L1CodeCache, v.L2Cache, m);
      // This vendor has a further range of leaves with its own highest number, so it is asked
      // separately before C0000001h is read.
      const uint32_t c = leaf(0xC0000000u).eax;
      if (c > 0xC0000000u) v.CentaurFeatures = leaf(0xC0000001u).edx;
    } else {
      read_standard_leaves();
    }
    // The path through the extended leaves stores only ExFeatures, so the standard feature word is
    // fetched here; the MMX and SSE tests below depend on it.
    if (n >= 1 && r.Features == 0) r.Features = leaf(1).edx;
    if (!r.HasExtendedCpuid) set_text(r.CpuName, sizeof r.CpuName, "C3");
    r.HasMmx = bit(r.Features, 23);
    if (bit(r.Features, 25)) r.SseSet |= sse;
    r.Has3DNow = bit(r.Features, 31);
  }

  void identify_transmeta() {
    r.VendorCode = VENDOR_TRANSMETA;
    set_text(r.VendorName, sizeof r.VendorName, "Transmeta");
    auto& v = r.VendorSpecific.Transmeta;
    if (n >= 1) {
      const TCpuidRegs l1 = leaf(1);
      signature(l1.eax, true);
      r.ExtendedFamily = r.ExtendedModel = 0;
      r.Features = l1.edx;
    }
    const uint32_t m = leaf(0x80000000u).eax;
    if (m != 0) r.HasExtendedCpuid = true;
    if (m > 0x80000000u) v.ExFeatures = leaf(0x80000001u).edx;
    brand_string(m);
    amd_style_l1_l2(v.L1DataCache, v.L1CodeCache, v.L2Cache, m);
    if (!r.HasExtendedCpuid) set_text(r.CpuName, sizeof r.CpuName, "Crusoe");
    const uint32_t t = leaf(0x80860000u).eax;
    // Leaf 80860001h goes to Leaves[0], and so on. With t = 80860003h three leaves are read and
    // the others stay zero; an answer below 80860001h reads none.
    for (uint32_t l = 0x80860001u; l <= 0x80860006u && l <= t; ++l) v.Leaves[l - 0x80860001u] = leaf(l);
    // The seventh leaf needs two things: t must reach it, and bit 1 of EBX in the first leaf must
    // be set. If that first leaf was not read, its zero keeps this one out as well.
    if (t >= 0x80860007u && bit(v.Leaves[0].ebx, 1)) v.Leaves[6] = leaf(0x80860007u);
    r.HasMmx = bit(r.Features, 23);
  }
};

}  // namespace

// Clears the record and then fills it from src alone, so the result depends on nothing but the
// answers of that source. Clock, affinity and FdivOk are not touched beyond the clearing;
// FillCpuIdentity adds them.
void IdentifyCpu(ICpuidSource& src, TCpuIdentity& rec) {
  rec = TCpuIdentity{};
  rec.LogicalProcessors = 1;
  rec.Cores = 1;
  Decoder d{src, rec};
  if (!src.CpuidAvailable()) {
    // Without the CPUID instruction the processor is taken for a 486; the vendor stays unknown and
    // both names are set to "Unknown" below.
    rec.Family = 4;
  } else {
    rec.HasCpuid = true;
    const TCpuidRegs l0 = src.CpuIdLeaf(0, 0);
    d.n = l0.eax;
    // The vendor text is spread over EBX, EDX and ECX in that order, not in register order:
    // "Genu", "ineI" and "ntel" make GenuineIntel.
    std::memcpy(rec.VendorId + 0, &l0.ebx, 4);
    std::memcpy(rec.VendorId + 4, &l0.edx, 4);
    std::memcpy(rec.VendorId + 8, &l0.ecx, 4);
    // The length is given because the twelve characters come without a closing zero.
    const std::string_view id(rec.VendorId, 12);
    if (id == "GenuineIntel")
      d.identify_intel();
    else if (id == "AuthenticAMD")
      d.identify_amd();
    else if (id == "CyrixInstead")
      d.identify_cyrix();
    else if (id == "CentaurHauls")
      d.identify_via();
    else if (id == "GenuineTMx86")
      d.identify_transmeta();
    else
      d.read_standard_leaves();
  }
  // For such a processor the raw feature word may be there, but no instruction set flag is drawn
  // from it, so CpuInstructionSetText gives an empty text.
  if (rec.VendorCode == VENDOR_UNKNOWN) {
    set_text(rec.VendorName, sizeof rec.VendorName, "Unknown");
    set_text(rec.CpuName, sizeof rec.CpuName, "Unknown");
  }
}

// Dividing and multiplying back should return x up to rounding, so the difference is close to 0; a
// faulty divider leaves more. The operands are volatile so that the division happens in the
// processor at run time and not in the compiler.
bool TestFdiv() {
  volatile double x = 2658955.0;
  volatile double y = 3.14159265358979323846;
  return x - (x / y) * y < 1.0;
}

// Counts time stamps over rounds of about 100 us, at most 20 of them, and takes the average over
// all rounds. It spins the whole time, for some 2 ms at worst, and must run only where the
// processor has a time-stamp counter.
void MeasureCpuClock(TCpuClock& clock) {
  clock = TCpuClock{};
  // A 10 MHz performance counter over the monotonic clock, the rate a
  // Windows performance counter usually runs at: a round of 1050 units then
  // lasts about 105 us.
  using Clock = std::chrono::steady_clock;
  const auto origin = Clock::now();
  auto counter = [&] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count() /
                                100);
  };
  constexpr double f = 10'000'000.0;
  double total_time = 0;
  uint64_t total_stamps = 0;
  int64_t mhz[20];
  for (int round = 0; round < 20; ++round) {
    if (round > 2) {
      const int64_t a = mhz[round - 3], b = mhz[round - 2], c = mhz[round - 1];
      const int64_t sum = a + b + c;
      // Stops early when each of the last three rounds lies within 1 MHz of their mean; tripling
      // the values avoids a division. 2399, 2400 and 2401 pass, since 3 * 2401 - 7200 is 3, while
      // 2400, 2402 and 2400 do not, since 7206 - 7202 is 4.
      if (std::llabs(a * 3 - sum) <= 3 && std::llabs(b * 3 - sum) <= 3 && std::llabs(c * 3 - sum) <= 3) break;
    }
    int64_t t0 = counter();
    int64_t t = t0;
    uint64_t start = 0, end = 0;
    // Every pass overwrites start, so the stamp kept was read right after the counter value that
    // ends the loop. The second loop takes its stamp in the same way, so the delay between the two
    // readings largely cancels out.
    do {
      t = counter();
      start = ReadTimeStamp();
    } while (t - t0 < 50);
    t0 = t;
    do {
      t = counter();
      end = ReadTimeStamp();
    } while (t - t0 < 1000);
    // Turns counter units into microseconds: 1000 units * 100000 / 1000000 gives 100.
    const double us = double(t - t0) * 100000.0 / (f / 10.0);
    const uint64_t stamps = end - start;
    mhz[round] = us > 0 ? Round(double(stamps) / us) : std::numeric_limits<int64_t>::max();
    total_time += us;
    total_stamps += stamps;
  }
  if (total_time <= 0) return;
  const double per_us = double(total_stamps) / total_time;
  clock.RawMHz = Round(per_us);
  int64_t tenths = Round(per_us * 10);
  const int64_t hundredths = Round(per_us * 100);
  if (hundredths - tenths * 10 > 5) tenths += 1;
  clock.NormMHz = clock.RawMHz + (tenths - clock.RawMHz * 10 > 5 ? 1 : 0);
  clock.Microseconds = Round(total_time);
  clock.Cycles = static_cast<int64_t>(total_stamps);
  // Brings the measured rate to a usual one, for example 2396 to 2400. RawMHz keeps the measured
  // value.
  clock.NormMHz = RoundToCommonFrequency(static_cast<int32_t>(clock.NormMHz));
}

// Works on a local record and assigns it at the end, so rec never shows a half-filled state left
// by the steps in between.
void FillCpuIdentity(TCpuIdentity& rec) {
  TCpuIdentity r;
  IdentifyCpu(HardwareCpuidSource(), r);
  r.FdivOk = TestFdiv();
  if (r.HasCpuid) {
    // Bit 4 announces the time-stamp counter; without it ReadTimeStamp could fault, so the clock
    // stays all zero.
    if (bit(r.Features, 4)) MeasureCpuClock(r.Clock);
    uint32_t process = 0, system = 0;
    if (ReadAffinityMasks(process, system)) {
      r.ProcessAffinityMask = process;
      r.SystemAffinityMask = system;
      r.ProcessCpus = CountCpuBits(process);
      r.SystemCpus = CountCpuBits(system);
    } else {
      // If the masks cannot be read they stay zero, but one processor is still counted, so the
      // counts are never zero after this branch.
      r.ProcessCpus = r.SystemCpus = 1;
    }
  }
  rec = r;
}

// ---- texts --------------------------------------------------------------------

bool IsSse2Slow(const TCpuIdentity& r) {
  const bool amd = r.VendorCode == VENDOR_AMD;
  // The extended part is added to the base family: AMD's family 20 is stored as 15 and 5.
  const int family = r.Family + r.ExtendedFamily;
  const bool X = (amd && r.Has(sse4A)) ? family == 20 : (r.Has(ssse3) || r.Has(sse4A));
  if (r.Has(sse4A) && family == 20) return true;
  if (amd && r.Has(sse2) && !X) return true;
  // Pentium M and Core Solo/Duo; later models share these low model numbers
  // and differ in the extended model.
  return r.VendorCode == VENDOR_INTEL && r.Family == 6 && r.ExtendedModel == 0 &&
         (r.Model == 9 || r.Model == 13 || r.Model == 14);
}

bool IsSsse3Slow(const TCpuIdentity& r) { return (r.Has(ssse3) || r.Has(sse4A)) && !r.Has(sse42); }

std::string CpuInstructionSetText(const TCpuIdentity& r) {
  std::string s;
  // Each name brings its own comma, and the last one is taken off at the end, which gives
  // "MMX,sse,sse2" for example. With no name at all there is nothing to take off, hence the test
  // before pop_back.
  auto add = [&](bool present, const char* name) {
    if (present) (s += name) += ',';
  };
  add(r.HasMmx, "MMX");
  add(r.HasExMmx, "ExMMX");
  add(r.Has3DNow, "3DNow!");
  add(r.HasEx3DNow, "Ex3DNow");
  add(r.Has(sse), "sse");
  add(r.Has(sse2), IsSse2Slow(r) ? "sse2 (slow)" : "sse2");
  add(r.Has(sse3), "sse3");
  add(r.Has(ssse3), IsSsse3Slow(r) ? "ssse3 (slow)" : "ssse3");
  add(r.Has(sse41), "sse41");
  add(r.Has(sse42), "sse42");
  add(r.Has(sse4A), "sse4A");
  add(r.Has(sse5), "sse5");
  add(r.Has(avx), "avx");
  add(r.Has(avx2), "avx2");
  add(r.Has(bmi1), "bmi1");
  add(r.Has(bmi2), "bmi2");
  add(r.HasAes, "aes");
  add(r.HasTbm, "tbm");
  add(r.HasXop, "xop");
  add(r.HasFma3, "Fma3");
  add(r.HasFma4, "Fma4");
  if (!s.empty()) s.pop_back();
  return s;
}

namespace {
std::string field_text(const char* field, size_t size) {
  // The search for the closing zero ends at the field's size, so a field filled to its last byte
  // is not read past its end.
  return AnsiToUtf8(std::string_view(field, strnlen(field, size)));
}
}  // namespace

std::string CpuNameText(const TCpuIdentity& r) { return field_text(r.CpuName, sizeof r.CpuName); }
std::string VendorNameText(const TCpuIdentity& r) { return field_text(r.VendorName, sizeof r.VendorName); }
std::string VendorIdText(const TCpuIdentity& r) { return field_text(r.VendorId, sizeof r.VendorId); }

// ---- the process's record -------------------------------------------------------

namespace {
// Zero-initialised before any dynamic initialisation; filled by the unit's
// start-up.
TCpuIdentity cpu_identity_storage;
}  // namespace

// Others can read the record but not change it. Until StartCpuUnit has run they see only zeros.
const TCpuIdentity& CpuIdentity = cpu_identity_storage;

namespace detail {
// The record is written without a lock, so this has to finish before other threads read
// CpuIdentity.
void StartCpuUnit() { FillCpuIdentity(cpu_identity_storage); }
}  // namespace detail

}  // namespace qel
