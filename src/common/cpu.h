#pragma once
// CPU identification: the process-wide record CpuIdentity, filled once at
// start-up from CPUID, XGETBV and RDTSC and read-only afterwards. The imaging
// code picks its MMX, SSE2, SSSE3 or SSE4.1 routines and its fill threshold
// from it; the diagnostic report prints its name, core counts and the
// instruction-set text.
//
// The decoding (IdentifyCpu) reads the processor through ICpuidSource, so a
// recorded register dump can stand in for the processor.
//
// Thread rules: CpuIdentity is written once by the CPU unit's start-up (the
// first step of the ordered start-up, common/common_units.h) and only read
// afterwards. The functions are thread-safe.
#include <cstdint>
#include <string>

namespace qel {

// Plain data, so that the record stays trivially constructible; write
// "TCpuidRegs r{}" for a zeroed one.
struct TCpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

// Where the decoding reads the processor from.
class ICpuidSource {
 public:
  virtual ~ICpuidSource() = default;
  virtual bool CpuidAvailable() = 0;
  virtual TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t subleaf) = 0;
  virtual uint64_t ReadXcr(uint32_t index) = 0;
};

// The processor this process runs on.
ICpuidSource& HardwareCpuidSource();

// ---- building blocks on the processor itself ------------------------------------
bool CpuidAvailable();
TCpuidRegs CpuIdLeaf(uint32_t leaf, uint32_t subleaf);
uint64_t ReadXcr(uint32_t index);
uint64_t ReadTimeStamp();
// Moves a clock in MHz to the nearest usual value within its hundred
// (..00, 20, 33, 50, 60, 66, 80, 90); a tie goes up. Negative values stay.
int32_t RoundToCommonFrequency(int32_t mhz);

// Members of TCpuIdentity::SseSet.
enum TSseFeature : uint16_t {
  sse = 1u << 0,
  sse2 = 1u << 1,
  sse3 = 1u << 2,
  ssse3 = 1u << 3,
  sse41 = 1u << 4,
  sse42 = 1u << 5,
  sse4A = 1u << 6,
  sse5 = 1u << 7,
  avx = 1u << 8,
  avx2 = 1u << 9,
  bmi1 = 1u << 10,
  bmi2 = 1u << 11,
};

struct TCpuClock {
  int64_t RawMHz;        // measured
  int64_t NormMHz;       // rounded to a usual value
  int64_t Cycles;        // time-stamp ticks of all measuring rounds
  int64_t Microseconds;  // their total time, rounded
};

// Raw registers kept by the vendor step.
struct TIntelSpecific {
  uint32_t L2CacheInfo;          // 80000006h ECX
  uint32_t CacheDescriptors[4];  // leaf 2 EAX, EBX, ECX, EDX
  uint8_t BrandIndex;            // leaf 1 EBX bits 7-0
  uint8_t CLFlushLineSize;       // bits 15-8
  uint8_t ApicId;                // bits 31-24
  uint32_t Features2;            // leaf 1 ECX
  uint32_t ExFeatures;           // 80000001h EDX
  uint32_t ExFeatures2;          // 80000001h ECX
  uint32_t PowerManagement;      // leaf 6 EAX
  uint8_t PhysicalAddressBits;   // 80000008h EAX bits 7-0
  uint8_t VirtualAddressBits;    // bits 15-8
};

struct TAmdSpecific {
  uint32_t ExFeatures;   // 80000001h EDX
  uint32_t ExFeatures2;  // 80000001h ECX
  uint32_t Features2;    // leaf 1 ECX
  uint8_t BrandIndex, CLFlushLineSize, ApicId;
  uint16_t ExBrandId;                // 80000001h EBX bits 15-0
  TCpuidRegs L1Cache;                // 80000005h
  TCpuidRegs L2Cache;                // 80000006h
  uint32_t AdvancedPowerManagement;  // 80000007h EDX
  uint8_t PhysicalAddressBits, VirtualAddressBits;
};

struct TCyrixSpecific {
  uint32_t L1CacheEcx, L1CacheEdx;  // 80000005h
};

struct TViaSpecific {
  uint32_t ExFeatures;                // 80000001h EDX
  uint32_t L1DataCache, L1CodeCache;  // 80000005h ECX, EDX
  uint32_t L2Cache;                   // 80000006h ECX
  uint32_t CentaurFeatures;           // C0000001h EDX
};

struct TTransmetaSpecific {
  uint32_t ExFeatures;
  uint32_t L1DataCache, L1CodeCache, L2Cache;
  TCpuidRegs Leaves[7];  // 80860001h to 80860007h: processor information, version texts
};

union TVendorSpecific {
  uint8_t Raw[186];
  TIntelSpecific Intel;
  TAmdSpecific Amd;
  TCyrixSpecific Cyrix;
  TViaSpecific Via;
  TTransmetaSpecific Transmeta;
};

// Value-initialise ("TCpuIdentity r{};") for a zero-filled record. The
// character fields hold Windows-1252 bytes; VendorName and CpuName are
// zero-terminated, VendorId is not.
struct TCpuIdentity {
  bool HasCpuid;
  bool HasAes;
  bool HasMmx;
  bool HasCmov;
  bool HasExMmx;
  bool Has3DNow;
  bool HasEx3DNow;
  uint16_t SseSet;  // TSseFeature bits
  bool HasTbm, HasXop, HasFma3, HasFma4, HasCvt16;
  bool FdivOk;
  bool Is64Bits;
  bool DepCapable;
  bool HasCacheInfo;
  bool HasExtendedCpuid;
  uint8_t ProcessorType;
  uint8_t Family;
  uint8_t ExtendedFamily;
  uint8_t Model;
  uint8_t ExtendedModel;
  uint8_t Stepping;
  uint32_t Features;  // EDX of leaf 1
  TCpuClock Clock;
  char VendorId[12];
  char VendorName[10];
  char CpuName[48];
  uint32_t L1DataSize;  // KB
  uint8_t L1DataLine, L1DataWays;
  uint32_t L1CodeSize;
  uint8_t L1CodeLine, L1CodeWays;
  uint32_t L2Size;
  uint8_t L2Line, L2Ways;
  uint32_t L3Size;
  uint8_t L3Line, L3Ways, L3LinesPerSector;
  uint8_t LogicalProcessors;  // per package
  uint8_t Cores;              // per package
  bool HyperThreading;
  uint32_t ProcessAffinityMask, SystemAffinityMask;
  int32_t ProcessCpus, SystemCpus;
  uint64_t Xcr0;
  uint8_t VendorCode;  // 0 unknown, 1 Intel, 2 Cyrix, 3 AMD, 4 Transmeta, 5 VIA
  TVendorSpecific VendorSpecific;

  bool Has(TSseFeature f) const { return (SseSet & f) != 0; }
};

enum : uint8_t {
  VENDOR_UNKNOWN = 0,
  VENDOR_INTEL = 1,
  VENDOR_CYRIX = 2,
  VENDOR_AMD = 3,
  VENDOR_TRANSMETA = 4,
  VENDOR_VIA = 5
};

// Decodes the processor seen through src into a zero-filled rec: vendor,
// family, name, flags and caches. No clock and no affinity.
void IdentifyCpu(ICpuidSource& src, TCpuIdentity& rec);
// IdentifyCpu on the processor, the division test, the clock (when there is
// a time-stamp counter) and the affinity counts.
void FillCpuIdentity(TCpuIdentity& rec);
// Times the time-stamp counter against the monotonic clock (at least three
// rounds of about 105 us, at most 20).
void MeasureCpuClock(TCpuClock& clock);
// The floating-point division test of the early Pentium.
bool TestFdiv();

// "MMX,sse,sse2,..." in a fixed order; empty when nothing is supported.
std::string CpuInstructionSetText(const TCpuIdentity& rec);
bool IsSse2Slow(const TCpuIdentity& rec);
bool IsSsse3Slow(const TCpuIdentity& rec);
// The zero-terminated character fields as UTF-8.
std::string CpuNameText(const TCpuIdentity& rec);
std::string VendorNameText(const TCpuIdentity& rec);
std::string VendorIdText(const TCpuIdentity& rec);

// The record of this process.
extern const TCpuIdentity& CpuIdentity;

// The record is filled by the CPU unit's start-up (common/common_units.h); it
// is all zeros before.

}  // namespace qel
