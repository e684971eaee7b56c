/*
 * Turns two luma lines and their shared chroma line into 32-bit pixels, one chroma sample (a 2x2
 * block) at a time, and picks which form should run. The routines here share one scheme: the
 * chroma bytes give a signed offset per component, luma plus offset is the index j, and the clip
 * of j is the component. They differ in where the offsets and the clip come from.
 */
#include "imagery/convert/yuv_to_rgb_lines.h"

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

// The pointers of a line pair held in locals: the stores through the
// destination lines could otherwise alias the record, and every pixel would
// read them again.
struct TLinePair {
  const uint8_t *y0, *y1, *u, *v;
  uint8_t *d0, *d1;
  const int16_t *rv, *gu, *gv, *bu;
  explicit TLinePair(const TYuv420Rgb32Lines& l)
      : y0(l.Y0), y1(l.Y1), u(l.U), v(l.V), d0(l.D0), d1(l.D1), rv(l.RV), gu(l.GU), gv(l.GV), bu(l.BU) {}
  // Pixel k of chroma sample i: 0 and 1 on the first line, 2 and 3 on the
  // second.
  void Put(int32_t i, int k, uint32_t px) const {
    // Sample 3 with k = 3 lands at d1 + 24 + 4. The copy puts no alignment demand on the
    // destination.
    std::memcpy((k < 2 ? d0 : d1) + 8 * int64_t{i} + 4 * (k & 1), &px, 4);
  }
};

}  // namespace

// The wide fit alone is enough for tiers 3 and 4, even when exact_fit is false. Without them the
// level decides, and a missing exact_fit drops the result to 0: level 3 gives 1 with the fit and 0
// without.
int Yuv420ToRgb32TierFor(uint8_t level, TCpuFeatureSet features, bool exact_fit, bool exact_wide_fit) {
  const int by_level = level >= 5 ? 2 : level >= 1 ? 1 : 0;
  if (by_level == 2 && exact_wide_fit && features.HasAll(cfAvx | cfAvx2)) return features.Has(cfAvx512Bw) ? 4 : 3;
  return exact_fit ? by_level : 0;
}

void Yuv420ToRgb32_C(const TYuv420Rgb32Lines& l) {
  const TLinePair p(l);
  const uint32_t *red = l.Red, *green = l.Green, *blue = l.Blue;
  const int32_t pairs = l.Pairs;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t dr = p.rv[p.v[i]], dg = p.gu[p.u[i]] + p.gv[p.v[i]], db = p.bu[p.u[i]];
    const uint8_t ys[4] = {p.y0[2 * i], p.y0[2 * i + 1], p.y1[2 * i], p.y1[2 * i + 1]};
    for (int k = 0; k < 4; ++k) p.Put(i, k, red[ys[k] + dr] | green[ys[k] + dg] | blue[ys[k] + db]);
  }
}

void Yuv420ToRgb32_MMX(const TYuv420Rgb32Lines& l) {
  const TLinePair p(l);
  const TYuvClipFit fit = l.Fit;
  const int32_t hbias = int32_t{fit.HUnit} * fit.HScale;
  const auto clip = [&](int32_t j) -> uint32_t {
    // The right shift keeps the sign, so a negative j * C + H stays negative and clamps to 0. With
    // C = 16384, H = 0 and Shift = 14, j = 300 gives 255 and j = -5 gives 0.
    return static_cast<uint32_t>(std::clamp((j * fit.C + hbias) >> fit.Shift, 0, 255));
  };
  const int sr = 8 * l.ByteR, sg = 8 * l.ByteG, sb = 8 * l.ByteB;
  const uint32_t alpha = uint32_t{255} << (8 * l.ByteA);
  const int32_t pairs = l.Pairs;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t dr = p.rv[p.v[i]], dg = p.gu[p.u[i]] + p.gv[p.v[i]], db = p.bu[p.u[i]];
    const uint8_t ys[4] = {p.y0[2 * i], p.y0[2 * i + 1], p.y1[2 * i], p.y1[2 * i + 1]};
    for (int k = 0; k < 4; ++k)
      p.Put(i, k, clip(ys[k] + dr) << sr | clip(ys[k] + dg) << sg | clip(ys[k] + db) << sb | alpha);
  }
}

void Yuv420ToRgb32Tail(const TYuv420Rgb32Lines& l, int32_t from) {
  const auto clip = [&](int32_t j) -> uint32_t { return l.Clip[j]; };
  for (int32_t i = from; i < l.Pairs; ++i) {
    const uint32_t uv = l.UTab[l.U[i]], vv = l.VTab[l.V[i]];
    // The casts to 16 bits bring back the sign of each packed half: an entry 0xFFF60014 holds 20
    // in the low half and -10 in the high half.
    const int32_t dr = static_cast<int16_t>(vv), db = static_cast<int16_t>(uv);
    const int32_t dg = static_cast<int16_t>(uv >> 16) + static_cast<int16_t>(vv >> 16);
    for (int line = 0; line < 2; ++line) {
      const uint8_t* ys = (line ? l.Y1 : l.Y0) + 2 * int64_t{i};
      uint8_t* d = (line ? l.D1 : l.D0) + 8 * int64_t{i};
      for (int p = 0; p < 2; ++p) {
        const uint32_t px = clip(ys[p] + dr) << (8 * l.ByteR) | clip(ys[p] + dg) << (8 * l.ByteG) |
                            clip(ys[p] + db) << (8 * l.ByteB) | uint32_t{255} << (8 * l.ByteA);
        std::memcpy(d + 4 * p, &px, 4);
      }
    }
  }
}

}  // namespace qel
