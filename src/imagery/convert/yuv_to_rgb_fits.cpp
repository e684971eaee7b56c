/*
 * Searches for integer constants that reproduce lookup tables exactly. The two clip fits walk
 * multipliers outward from the scaled slope and turn table entries into bounds on the offset H; a
 * multiplier can serve only if those bounds leave a usable H. The two chroma fits have no free
 * offset, so they test a candidate against the table entries directly. A failed search returns a
 * default record, so callers must check Exact before using the constants.
 */
#include "imagery/convert/yuv_to_rgb_fits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel {

namespace {

// Integer division truncates toward zero, so one is taken off when a remainder is left and the
// signs differ: FloorDiv(-1, 16) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The i-th candidate around a nearest value: nearest, nearest + 1,
// nearest - 1, nearest + 2, ...
int64_t Around(int64_t nearest, int step) { return nearest + (step % 2 ? (step + 1) / 2 : -(step / 2)); }

}  // namespace

TYuvClipFit FitClipTable(const TYuvClipTable& clip) {
  TYuvClipFit f;
  for (int shift = 14; shift >= 10 && !f.Exact; --shift) {
    const double scale = double(1 << shift);
    const double base = clip.Slope * scale;
    // C must fit a signed 16-bit word: a slope of 2.0 gives 32768 at shift 14 and is tried again
    // at 13 as 16384.
    if (base > 32767) continue;
    for (int dc = 0; dc <= 80 && !f.Exact; ++dc)
      for (int sign : {1, -1}) {
        const int64_t C = static_cast<int64_t>(std::floor(base)) + sign * dc;
        if (C <= 0 || C > 32767) continue;
        int64_t hlo = INT64_MIN / 4, hhi = INT64_MAX / 4;  // H in [hlo, hhi)
        for (int32_t j = clip.First; j <= clip.Last; ++j) {
          const int64_t want = clip.At[j], jc = int64_t{j} * C;
          // The shifted sum equals want when want << shift <= j * C + H < (want + 1) << shift.
          // Entries of 0 set no lower bound and entries of 255 no upper one, because the clamp
          // absorbs the excess there.
          if (want > 0) hlo = std::max(hlo, (want << shift) - jc);
          if (want < 255) hhi = std::min(hhi, ((want + 1) << shift) - jc);
        }
        for (int unit : {16, 32, 64, 128, 256}) {
          const int64_t H = FloorDiv(hlo + unit - 1, unit) * unit;  // the first multiple of unit >= hlo
          if (H < hhi && H / unit >= -32768 && H / unit <= 32767) {
            // HUnit receives the quotient and HScale the unit, so their product is H again.
            f = {true, static_cast<int16_t>(C), static_cast<int16_t>(H / unit), static_cast<int16_t>(unit), shift};
            break;
          }
        }
        if (f.Exact) break;
      }
  }
  return f;
}

TYuvWideFit FitWideClipTable(const TYuvClipTable& clip) {
  // The form's sums are taken modulo 2^16, which gives the clip's value
  // exactly while that lies within 16 bits, and j + YBias must be a 16-bit
  // value for the high multiply to see it whole.
  TYuvWideFit f;
  const int64_t nearest = std::llround(clip.Slope * 65536);
  for (int step = 0; step <= 4096 && !f.Exact; ++step) {
    const int64_t K = Around(nearest, step);
    if (K <= 0 || K % 2 == 0 || K >= int64_t{1} << 24) continue;
    int64_t hlo = INT64_MIN / 4, hhi = INT64_MAX / 4;  // H in [hlo, hhi)
    for (int32_t j = clip.First; j <= clip.Last; ++j) {
      const int64_t want = clip.At[j], jk = int64_t{j} * K;
      if (want > 0) hlo = std::max(hlo, (want << 16) - jk);
      if (want < 255) hhi = std::min(hhi, ((want + 1) << 16) - jk);
    }
    const auto value = [&](int64_t j, int64_t H) { return FloorDiv(j * K + H, 65536); };
    int64_t inverse = K;  // of K modulo 2^16, by Newton's steps
    // An odd K is its own inverse modulo 8, and each step doubles the correct low bits: 3, 6, 12,
    // 24. K = 3 ends at 43691, as 3 * 43691 = 2 * 65536 + 1.
    for (int k = 0; k < 4; ++k) inverse = (inverse * (2 - K * inverse)) & 0xFFFF;
    for (int64_t H = hlo; H < hhi && H < hlo + 65536 && !f.Exact; ++H) {
      int64_t bias = (H & 0xFFFF) * inverse & 0xFFFF;  // bias * K = H modulo 2^16
      if (bias >= 32768) bias -= 65536;
      // K is positive, so the form rises with j and testing both end indices covers those between.
      // With K = 3 and H = 4 the bias is -21844 and QHigh is (4 + 65532) / 65536 = 1.
      if (clip.First + bias >= -32768 && clip.Last + bias <= 32767 && value(clip.First, H) >= -32000 &&
          value(clip.Last, H) <= 32000)
        f = {true, static_cast<int32_t>(K), static_cast<int32_t>(H), static_cast<int16_t>(bias),
             static_cast<int32_t>((H - bias * K) / 65536)};
    }
  }
  return f;
}

TYuvChromaFit FitChromaTables(const TYuvChromaTables& tables) {
  for (int shift = 22; shift >= 16; --shift) {
    TYuvChromaFit f{true, shift, {}, {}};
    const int64_t limit = int64_t{1} << 23;  // (c << 8) x Qh and the sum stay in 32 bits
    for (int t = 0; t < 4 && f.Exact; ++t) {
      const int64_t nearest = std::llround(tables.Slope[t] * static_cast<double>(int64_t{1} << shift));
      bool found = false;
      for (int step = 0; step <= 64 && !found; ++step) {
        const int64_t Q = Around(nearest, step);
        if (Q <= -limit || Q >= limit) continue;
        found = true;
        for (int i = 0; i < 256 && found; ++i) {
          const int64_t F = ((i - 128) * Q + (int64_t{1} << (shift - 1))) >> shift;
          found = F + (F < 0 ? 1 : 0) == tables.Table[t][i];
        }
        if (found) {
          // The split holds for negative values too: Q = -100 gives Qh = -1 and Ql = 156, and -256
          // + 156 = -100.
          f.Qh[t] = static_cast<int16_t>(Q >> 8);  // floor: Ql in 0 .. 255
          f.Ql[t] = static_cast<int16_t>(Q & 255);
        }
      }
      f.Exact = found;
    }
    if (f.Exact) return f;
  }
  return TYuvChromaFit{};
}

TYuvChromaRound FitChromaTablesRounded(const TYuvChromaTables& tables) {
  TYuvChromaRound f{true, {}, {}};
  for (int t = 0; t < 4 && f.Exact; ++t) {
    const int64_t n = std::llround(tables.Slope[t]);
    const int64_t nearest = std::llround((tables.Slope[t] - static_cast<double>(n)) * 32768);
    bool found = false;
    for (int step = 0; step <= 64 && !found && std::abs(n) <= 32767; ++step) {
      const int64_t Q = Around(nearest, step);
      if (Q < -32767 || Q > 32767) continue;
      found = true;
      for (int i = 0; i < 256 && found; ++i) {
        // A slope of 1.772 has n = 2 and a nearest Q of -7471; c = -100 then gives F = -200 + 23 =
        // -177, and the offset is -176.
        const int64_t c = i - 128, F = c * n + ((c * Q + 16384) >> 15);
        found = F + (F < 0 ? 1 : 0) == tables.Table[t][i];
      }
      if (found) {
        f.N[t] = static_cast<int16_t>(n);
        f.Q[t] = static_cast<int16_t>(Q);
      }
    }
    f.Exact = found;
  }
  return f.Exact ? f : TYuvChromaRound{};
}

}  // namespace qel
