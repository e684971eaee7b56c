/*
 * Hashes texts from a per-process seed; results can differ between runs, so don't store them.
 */
#include "common/string_hash.h"

#include <random>

namespace qel {

uint32_t StringHashSeed() {
  static const uint32_t seed = [] {
    std::random_device device;
    return static_cast<uint32_t>(device());
  }();
  return seed;
}

uint32_t StringHashDefault(std::string_view key) {
  uint32_t h = 2166136261u ^ StringHashSeed();
  // Unsigned, so that bytes above 127 don't sign-extend into the high bits.
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace qel
