// Prints this processor's CPUID leaves (and XCR0) in the form the CPU
// identification tests take as a recorded dump:
//   g++ -O2 -o cpuid_dump tools/cpuid_dump.cpp && ./cpuid_dump
// Needs nothing of the project, so it builds anywhere.
#include <cpuid.h>

#include <cstdint>
#include <cstdio>

static void leaf(uint32_t l, uint32_t sub) {
  uint32_t a, b, c, d;
  __cpuid_count(l, sub, a, b, c, d);
  std::printf("    {0x%08X, %u, 0x%08X, 0x%08X, 0x%08X, 0x%08X},\n", l, sub, a, b, c, d);
}

int main() {
  uint32_t a, b, c, d;
  __cpuid(0, a, b, c, d);
  const uint32_t n = a;
  const uint32_t ecx1 = [] {
    uint32_t a1, b1, c1, d1;
    __cpuid(1, a1, b1, c1, d1);
    return c1;
  }();
  for (uint32_t l = 0; l <= n; ++l) {
    if (l == 4) {
      for (uint32_t s = 0; s < 8; ++s) {
        uint32_t t, u, v, w;
        __cpuid_count(4, s, t, u, v, w);
        leaf(4, s);
        if ((t & 0x1F) == 0) break;
      }
    } else {
      leaf(l, 0);
    }
  }
  __cpuid(0x80000000u, a, b, c, d);
  for (uint32_t l = 0x80000000u; l <= a && l < 0x80000020u; ++l) leaf(l, 0);
  uint64_t xcr0 = 0;
  if ((ecx1 >> 27) & 1) {
    uint32_t lo, hi;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (uint64_t(hi) << 32) | lo;
  }
  std::printf("    xcr0 = 0x%llX\n", static_cast<unsigned long long>(xcr0));
  return 0;
}
