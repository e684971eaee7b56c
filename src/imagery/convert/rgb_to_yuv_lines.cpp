/*
 * Turns a pair of RGB lines into 4:2:0 YUV by summing table contributions per pixel, and ranks the
 * vector forms that can replace that plain routine.
 */
#include "imagery/convert/rgb_to_yuv_lines.h"

#include <algorithm>

namespace qel {

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

int RgbToYuv420TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_round_fit) {
  const int by_level = level >= 5 ? 2 : level >= 1 ? 1 : 0;
  if (by_level == 2 && exact_round_fit && features.HasAll(cfAvx | cfAvx2)) return features.Has(cfAvx512Bw) ? 4 : 3;
  // Without the SSE2 fit, level 5 drops to 1 instead.
  return exact_fit ? by_level : std::min(by_level, 1);
}

void RgbToYuv420Lines_C(const TRgbYuv420Lines& l, int32_t from) {
  for (int32_t i = from; i < l.Pairs; ++i) {
    int32_t su = 0, sv = 0;
    for (int line = 0; line < 2; ++line) {
      const uint8_t* p = (line ? l.S1 : l.S0) + 2 * int64_t{i} * l.Bytes + l.First;
      uint8_t* yo = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      for (int k = 0; k < 2; ++k, p += l.Bytes) {
        yo[k] = Clamp255(l.RGBY[0][p[0]] + l.RGBY[1][p[1]] + l.RGBY[2][p[2]]);
        su += l.RGBU[0][p[0]] + l.RGBU[1][p[1]] + l.RGBU[2][p[2]];
        sv += l.RGBV[0][p[0]] + l.RGBV[1][p[1]] + l.RGBV[2][p[2]];
      }
    }
    // The four pixels share one division, so 512 is 4 x 128: a sum of 10 gives 522 >> 2 = 130.
    l.U[i] = Clamp255((su + 512) >> 2);
    l.V[i] = Clamp255((sv + 512) >> 2);
  }
}

}  // namespace qel
