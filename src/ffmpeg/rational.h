#pragma once
// AVRational: FFmpeg's fraction of two 32-bit integers, laid out as FFmpeg
// lays it out (num, then den), with its reduction, its conversions from and to
// floating point and text, arithmetic, comparison and time-base rescaling.
//
// Everything here lives in the project's namespace, so a loaded FFmpeg
// library never binds to these routines in place of its own.
//
// Arithmetic reduces into 32-bit terms (INT_MAX bound, as FFmpeg does), so a
// result is the nearest fraction that fits, never the low half of a larger
// one. Conversions to 64-bit integers give AV_NOPTS_VALUE for values that have
// no integer form (NaN, infinities, beyond the 64-bit range).
//
// Thread rules: plain values; every function is pure and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The time stamp of packets and frames that have none.
inline constexpr int64_t AV_NOPTS_VALUE = INT64_MIN;

// Reduces num/den to a fraction whose terms are at most max (FFmpeg's
// reduction: exact when the terms fit after dividing by their greatest common
// divisor, else the best continued-fraction approximation). max is bounded to
// INT_MAX, since the terms are stored in 32 bits. Returns whether the result
// is exact.
bool av_reduce(int32_t& dst_num, int32_t& dst_den, int64_t num, int64_t den, int64_t max);

struct AVRational {
  int32_t num;
  int32_t den;

  AVRational() = default;
  constexpr AVRational(int32_t n, int32_t d) : num(n), den(d) {}

  // The pair that means "no value set".
  static constexpr AVRational Unset() { return {-1, -1}; }

  // The fraction nearest to d with terms at most max (FFmpeg's av_d2q): NaN
  // gives 0/0, a magnitude beyond INT_MAX + 3 gives +-1/0.
  void d2q(double d, int32_t max);
  // d2q(num / den, max), through floating point.
  void reduce(int32_t max);
  // num / den; with den 0: +-infinity by the sign of num, or 0 for 0/0.
  double q2d() const;
  explicit operator double() const { return q2d(); }
  explicit operator float() const;

  // d2q(value, INT_MAX).
  static AVRational FromDouble(double value);
  // "4:3", "16/9", "1.5/2" (15/20), "2/0.5" (20/5), "1,25" (5/4); an empty or
  // unreadable text gives Unset(). Fractions are not reduced.
  static AVRational FromText(std::string_view text);

  // "" when both terms are negative; num alone when den is 1; else "num/den".
  std::string ToRationalString() const;
  // "" when a term is 0; else the fraction reduced to terms at most
  // max_numdem, written as num, sep, den.
  std::string ToString(std::string_view sep, int32_t max_numdem) const;

  AVRational Swap() const { return {den, num}; }
  bool Empty() const { return num < 0 && den < 0; }
  bool Zero_or_invalid() const { return num == 0 || den == 0; }
  // Sample aspect to display aspect of a W x H picture, terms at most 255.
  AVRational ToScreenAspect(int32_t W, int32_t H) const;
  // Display aspect to sample aspect of a W x H picture, terms at most 255.
  AVRational ToPixelAspect(int32_t W, int32_t H) const;

  // value in this time base expressed in new_basetime, rounded half to even;
  // AV_NOPTS_VALUE for a value that is unset or has no 64-bit result.
  int64_t rescale(int64_t value, AVRational new_basetime) const;
};

// FFmpeg's av_cmp_q: -1, 0 or 1 by the values' order, the signs of the
// denominators taken into account (1/-2 is below 0/1); INT32_MIN when either
// value is 0/0, which has no order.
int32_t av_cmp_q(AVRational a, AVRational b);

AVRational operator+(AVRational a, AVRational b);
AVRational operator-(AVRational a, AVRational b);
AVRational operator*(AVRational a, AVRational b);
AVRational operator/(AVRational a, AVRational b);

// value * num / den and value * den / num in floating point; an unset 64-bit
// value gives NaN.
double operator*(int64_t value, AVRational q);
double operator/(int64_t value, AVRational q);
double operator*(int32_t value, AVRational q);
double operator/(int32_t value, AVRational q);
// Round(x * num / den) and Round(x * den / num); x equal to AV_NOPTS_VALUE
// stays AV_NOPTS_VALUE, and so does a result with no 64-bit form.
int64_t operator*(double x, AVRational q);
int64_t operator/(double x, AVRational q);

// Equal when the cross products a.num x b.den and b.num x a.den are, as
// signed 64-bit values: 1/2 == 2/4, 1/0 == 2/0, and 0/0 equals every
// fraction, 0/0 too (both products are 0). The order is av_cmp_q's, which
// takes the signs of the denominators into account (1/-2 < 0/1); a fraction
// with no order (0/0) makes <, <=, > and >= false.
bool operator==(AVRational a, AVRational b);
bool operator!=(AVRational a, AVRational b);
bool operator<(AVRational a, AVRational b);
bool operator<=(AVRational a, AVRational b);
bool operator>(AVRational a, AVRational b);
bool operator>=(AVRational a, AVRational b);

// The 64-bit integer nearest to v (half to even), or AV_NOPTS_VALUE when v has
// none. Shared by the records that turn floating-point values into time stamps.
int64_t RoundOrNoPts(double v);

}  // namespace qel
