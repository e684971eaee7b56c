/*
 * Mixes a row of 16-bit words into Dst at one opacity, reading and writing single bytes so neither
 * pointer needs alignment.
 */
#include "imagery/row/rgb15_blend.h"

#include <cstring>
#include <initializer_list>

namespace qel {

void BlendConst15(const uint8_t* Src, uint8_t* Dst, uint32_t Count, uint32_t Alpha) {
  if (Alpha == 0) return;
  if (Alpha >= 255) {
    std::memmove(Dst, Src, size_t{Count} * 2);
    return;
  }
  const uint32_t keep = 255 - Alpha;
  for (uint32_t i = 0; i < Count; ++i) {
    const uint32_t s = Src[2 * i] | (Src[2 * i + 1] << 8), d = Dst[2 * i] | (Dst[2 * i + 1] << 8);
    uint32_t out = s & 0x8000u;
    for (int shift : {10, 5, 0}) {
      const uint32_t a = (s >> shift) & 31, b = (d >> shift) & 31;
      // The weights sum to 255 but the shift divides by 256, so equal fields can lose a step: 31
      // over 31 at Alpha 4 gives 0 + 30.
      const uint32_t v = ((a * Alpha + 128) >> 8) + ((b * keep + 128) >> 8);
      out |= (v < 31 ? v : 31) << shift;
    }
    Dst[2 * i] = static_cast<uint8_t>(out);
    Dst[2 * i + 1] = static_cast<uint8_t>(out >> 8);
  }
}

}  // namespace qel
