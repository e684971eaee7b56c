#include "imagery/convert/rgb_to_yuv_fits.h"

#include <algorithm>
#include <cmath>

namespace qel {

TRgbYuvPositionFit FitContributions(const int16_t (&table)[256]) {
  // The contributions p(v) = table[v] - table[0] all of one sign. With
  // m(v) = floor(v K / 65536 + 1/2) (the form's two steps), m(v) = t holds
  // for 32768 (2t - 1) <= v K < 32768 (2t + 1): each value bounds K from
  // both sides. A negative position needs m(v) = 1 - p(v) where p(v) < 0,
  // and m(v) <= 1 (v K < 3 x 32768) where p(v) = 0.
  TRgbYuvPositionFit f;
  bool any_positive = false, any_negative = false;
  for (int v = 0; v < 256; ++v) {
    any_positive = any_positive || table[v] > table[0];
    any_negative = any_negative || table[v] < table[0];
  }
  if (any_positive && any_negative) return f;
  f.Negative = any_negative;
  int64_t lo = 0, hi = 65535;  // K in [lo, hi]
  // a / b rounded up, for b > 0.
  const auto ceil_div = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); };
  for (int v = 1; v < 256; ++v) {
    const int64_t p = table[v] - table[0];
    if (f.Negative && p == 0) {
      hi = std::min(hi, ceil_div(3 * 32768, v) - 1);
      continue;
    }
    const int64_t t = f.Negative ? 1 - p : p;
    lo = std::max(lo, ceil_div(32768 * (2 * t - 1), v));
    hi = std::min(hi, ceil_div(32768 * (2 * t + 1), v) - 1);
  }
  if (lo > hi) return f;
  f.K = static_cast<uint16_t>(lo + (hi - lo) / 2);
  // The form itself, step by step, against every entry.
  f.Exact = true;
  for (int v = 0; v < 256 && f.Exact; ++v) {
    const int32_t m = ((((2 * v) * int32_t{f.K}) >> 16) + 1) >> 1;
    f.Exact = (f.Negative ? -std::max(m - 1, 0) : m) == table[v] - table[0];
  }
  return f;
}

TRgbYuvRoundPosition FitRoundedContributions(const int16_t (&table)[256], int32_t t) {
  TRgbYuvRoundPosition f;
  int32_t p[256];
  bool any_positive = false, any_negative = false;
  for (int v = 0; v < 256; ++v) {
    p[v] = table[v] - table[0];
    any_positive = any_positive || p[v] > 0;
    any_negative = any_negative || p[v] < 0;
  }
  if (any_positive && any_negative) return f;
  if (!any_positive && !any_negative) return {true, 0, 32767, 0};
  // The slope from the last value (rounded half up, or truncated toward
  // zero after adding 0.5 where negative), then the multipliers around it,
  // nearest first: some 80 either side cover its uncertainty.
  const double slope = (any_negative ? p[255] - 1.0 : double(p[255])) / 255;
  const int64_t nearest = std::llround(slope * 32768);
  const auto r = [t](int32_t v, int64_t k) { return static_cast<int32_t>(((v + t) * k + 16384) >> 15); };
  int first_negative = 0;
  while (any_negative && p[first_negative] == 0) ++first_negative;
  for (int step = 0; step <= 160; ++step) {
    const int64_t k = nearest + (step % 2 ? (step + 1) / 2 : -(step / 2));
    if (k < -32767 || k > 32767) continue;
    // A positive position: no clamp, the offset of 0. A negative one: the
    // clamp and the offset that its first negative value fixes.
    const int32_t clamp = any_negative ? r(first_negative, k) - p[first_negative] : 32767;
    const int32_t offset = any_negative ? clamp : r(0, k);
    bool exact = clamp >= -32768 && clamp <= 32767 && offset >= -32768 && offset <= 32767;
    for (int v = 0; v < 256 && exact; ++v) exact = std::min(r(v, k), clamp) - offset == p[v];
    if (exact) return {true, static_cast<int16_t>(k), static_cast<int16_t>(clamp), static_cast<int16_t>(offset)};
  }
  return f;
}

TRgbYuvRoundFit FitRoundedRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]) {
  const int16_t(*rows[3])[256] = {y, u, v};
  TRgbYuvRoundFit f;
  f.Exact = true;
  const auto take = [&](int row, int k, const TRgbYuvRoundPosition& p) {
    f.Row[row].K[k] = p.K;
    f.Row[row].Clamp[k] = p.Clamp;
    f.Row[row].Base = static_cast<int16_t>(f.Row[row].Base + rows[row][k][0] - p.Offset);
    f.Exact = f.Exact && p.Exact && !(row == 0 && p.Clamp != 32767);
  };
  // Positions 0 and 2 without a bias.
  for (int row = 0; row < 3; ++row)
    for (int k : {0, 2}) take(row, k, FitRoundedContributions(rows[row][k], 0));
  // Position 1: the smallest bias that serves luma and U together, and V.
  const int groups[2][2] = {{0, 1}, {2, -1}};
  for (int g = 0; g < 2; ++g) {
    bool found = false;
    for (int step = 0; step <= 2 * 255 && !found; ++step) {
      const int32_t t = step % 2 ? (step + 1) / 2 : -(step / 2);
      TRgbYuvRoundPosition at[2];
      found = true;
      for (int i = 0; i < 2 && found; ++i)
        if (groups[g][i] >= 0) found = (at[i] = FitRoundedContributions(rows[groups[g][i]][1], t)).Exact;
      if (!found) continue;
      f.MiddleBias[g] = static_cast<int16_t>(t);
      for (int i = 0; i < 2; ++i)
        if (groups[g][i] >= 0) take(groups[g][i], 1, at[i]);
    }
    f.Exact = f.Exact && found;
  }
  return f;
}

TRgbYuvFit FitRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]) {
  const int16_t(*rows[3])[256] = {y, u, v};
  TRgbYuvFit fit;
  fit.Exact = true;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      const TRgbYuvPositionFit f = FitContributions(rows[r][k]);
      fit.Exact = fit.Exact && f.Exact && !(r == 0 && f.Negative);
      fit.Row[r].K[k] = f.K;
      fit.Row[r].Negative[k] = f.Negative;
      fit.Row[r].Base = static_cast<int16_t>(fit.Row[r].Base + rows[r][k][0]);
    }
  return fit;
}

}  // namespace qel
