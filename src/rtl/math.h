#pragma once
// Pascal's rounding: Round is round half to even (the FPU's default mode),
// Trunc rounds toward zero. Pascal's div and mod truncate toward zero, which is
// what C++'s / and % do on integers, so they need no helpers.
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace qel {

inline int64_t Round(double v) {
  // nearbyint honours the current rounding mode; the process never changes it
  // from round-to-nearest-even.
  return static_cast<int64_t>(std::nearbyint(v));
}

inline int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

inline double Frac(double v) { return v - std::trunc(v); }

}  // namespace qel
