#pragma once
// What the row-routine tests share: rows with guard bytes after their end,
// rows that end at a page end (a read or write past the end faults), random
// contents from a fixed seed, the widths worth trying, and the host check for
// an instruction-set tier.
//
// Every tier the host can run is compared with the plain routine on the same
// rows; a tier the host lacks is skipped by name.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cpu_features.h"

namespace qel::test {

// A tier of a routine: its name and the features it needs.
struct TTier {
  const char* Name;
  uint32_t Needs;
};

inline constexpr TTier kPlainTier{"plain", 0};
inline constexpr TTier kMmxTier{"mmx", cfMmx};
inline constexpr TTier kSse2Tier{"sse2", cfSse | cfSse2};
inline constexpr TTier kSsse3Tier{"ssse3", cfSse | cfSse2 | cfSse3 | cfSsse3};
inline constexpr TTier kSse41Tier{"sse41", cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41};
inline constexpr TTier kAvx2Tier{"avx2", cfSse | cfSse2 | cfSse3 | cfSsse3 | cfSse41 | cfSse42 | cfAvx | cfAvx2};
inline constexpr TTier kAvx512BwTier{"avx512bw", kAvx2Tier.Needs | cfAvx512Bw};

// Whether this machine can run code of the tier (the unmasked processor: the
// tests call every tier directly, whatever the run's mask).
inline bool HostRuns(const TTier& tier) { return DetectedCpuFeatures().HasAll(tier.Needs); }

inline bool IsPlain(const TTier& t) { return t.Needs == kPlainTier.Needs; }
inline bool IsMmx(const TTier& t) { return t.Needs == kMmxTier.Needs; }

// The SIMD tiers' blend of source s over destination d with weight w in
// 1 ... 256 (the plain routine's arithmetic differs in its rounding).
inline int Lerp(int s, int d, int w) { return (s * w + d * (256 - w)) >> 8; }

#define QEL_SKIP_UNLESS_HOST_RUNS(tier) \
  if (!::qel::test::HostRuns(tier)) GTEST_SKIP() << "this processor has no " << (tier).Name

// The widths to try for a routine that works in blocks of `block` elements:
// 0 to three blocks and seven more.
inline std::vector<int> RowWidths(int block) {
  std::vector<int> w;
  for (int i = 0; i <= 3 * block + 7; ++i) w.push_back(i);
  return w;
}

// Bytes at an offset from a 64-byte aligned start, followed by guard bytes
// that must stay as they were.
class TGuardedRow {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

  TGuardedRow(size_t bytes, size_t offset = 0) : bytes_(bytes), offset_(offset), store_(bytes + offset + kGuard + 64) {
    base_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(store_.data()) + 63) & ~uintptr_t{63});
    std::memset(base_, kGuardByte, offset_ + bytes_ + kGuard);
  }

  uint8_t* data() { return base_ + offset_; }
  size_t size() const { return bytes_; }

  // Random bytes in the row (the guards stay).
  void Randomize(std::mt19937& rng) {
    for (size_t i = 0; i < bytes_; ++i) data()[i] = static_cast<uint8_t>(rng());
  }
  // Whether nothing before or after the row was written.
  bool GuardsIntact() const {
    for (size_t i = 0; i < offset_; ++i)
      if (base_[i] != kGuardByte) return false;
    for (size_t i = 0; i < kGuard; ++i)
      if (base_[offset_ + bytes_ + i] != kGuardByte) return false;
    return true;
  }

 private:
  size_t bytes_, offset_;
  std::vector<uint8_t> store_;
  uint8_t* base_;
};

// Bytes that end exactly where a page without access begins: a routine that
// reads or writes one byte too far faults.
class TPageEndRow {
 public:
  explicit TPageEndRow(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page - 1) / page * page + page;
    void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(p);
    if (mprotect(map_ + span_ - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = map_ + span_ - page - bytes;
  }
  ~TPageEndRow() { munmap(map_, span_); }
  TPageEndRow(const TPageEndRow&) = delete;
  TPageEndRow& operator=(const TPageEndRow&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }

 private:
  size_t bytes_, span_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};

// One variant of a routine for a parameterised suite: the routine's name,
// its tier and its code.
template <class TFn>
struct TVariant {
  const char* Routine;
  TTier Tier;
  TFn* Proc;
};

template <class TFn>
void PrintTo(const TVariant<TFn>& v, std::ostream* os) {
  *os << v.Routine << " " << v.Tier.Name;
}

// "<routine>_<tier>" as the suite's parameter name.
struct TVariantName {
  template <class TParam>
  std::string operator()(const ::testing::TestParamInfo<TParam>& info) const {
    return std::string(info.param.Routine) + "_" + info.param.Tier.Name;
  }
};

// Weights (alpha, mask, coverage bytes) with the values where blends take
// shortcuts or round differently, 0, 1, 254 and 255, half of the time.
inline uint8_t EdgeBiasedByte(std::mt19937& rng) {
  static constexpr uint8_t kEdges[] = {0, 1, 254, 255};
  const uint32_t r = rng();
  return (r & 1) ? kEdges[(r >> 1) & 3] : static_cast<uint8_t>(r >> 8);
}

// Whether this is the sanitizer build. Tests that sweep every input of an
// arithmetic (millions of rows' worth) run in the normal build only: the
// sanitizer run already takes the routines through every width and start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

#define QEL_SKIP_EXHAUSTIVE_UNDER_SANITIZERS() \
  if (::qel::test::kSanitizerBuild) GTEST_SKIP() << "every input: run by the normal build"

// The random source of a test: fixed seed, so a failure repeats.
inline std::mt19937 TestRng(uint32_t salt = 0) { return std::mt19937(0x51E1u + salt); }

}  // namespace qel::test
