#pragma once
// Pascal's rounding: Round is round half to even (the FPU's default mode),
// Trunc rounds toward zero. Pascal's div and mod truncate toward zero, which is
// what C++'s / and % do on integers, so they need no helpers.
// A value with no 64-bit integer form (NaN, infinities, |v| >= 2^63) raises
// EInvalidOp "Invalid floating point operation", as the FPU's invalid-operation
// exception does in Pascal, instead of giving an undefined number.
#include <cmath>
#include <cstdint>

#include "rtl/exceptions.h"

namespace qel {

namespace detail {
inline int64_t ToInt64(double integral) {
  // 2^63 is exact in a double; every double below it in size fits.
  if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0))
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(integral);
}
}  // namespace detail

inline int64_t Round(double v) {
  // nearbyint honours the current rounding mode; the process never changes it
  // from round-to-nearest-even.
  return detail::ToInt64(std::nearbyint(v));
}

inline int64_t Trunc(double v) { return detail::ToInt64(std::trunc(v)); }

inline double Frac(double v) { return v - std::trunc(v); }

}  // namespace qel
