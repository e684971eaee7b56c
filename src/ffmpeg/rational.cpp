#include "ffmpeg/rational.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// |v| for the reduction; the one value without a positive counterpart is
// taken as its neighbour, which no caller can tell apart.
int64_t Magnitude(int64_t v) { return v == INT64_MIN ? INT64_MAX : (v < 0 ? -v : v); }

// Sums of two 32 x 32-bit products may pass the 64-bit range by one bit at the
// extremes; they wrap as two's complement instead of being undefined.
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Stein's binary greatest common divisor of two non-negative values: shifts
// and subtractions instead of 64-bit divisions, which dominate a reduction.
int64_t Gcd(int64_t a, int64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int za = __builtin_ctzll(static_cast<uint64_t>(a));
  const int zb = __builtin_ctzll(static_cast<uint64_t>(b));
  uint64_t u = static_cast<uint64_t>(a) >> za;
  uint64_t v = static_cast<uint64_t>(b) >> zb;
  // Both odd: their difference is even and not 0 until they meet. min and
  // max (no branch) keep the loop free of mispredictions on random values.
  while (u != v) {
    const uint64_t lo = std::min(u, v);
    const uint64_t hi = std::max(u, v);
    u = lo;
    v = (hi - lo) >> __builtin_ctzll(hi - lo);
  }
  return static_cast<int64_t>(u << std::min(za, zb));
}

AVRational Reduced(int64_t num, int64_t den) {
  AVRational r;
  av_reduce(r.num, r.den, num, den, INT32_MAX);
  return r;
}

}  // namespace

int64_t RoundOrNoPts(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return AV_NOPTS_VALUE;
  return static_cast<int64_t>(r);
}

bool av_reduce(int32_t& dst_num, int32_t& dst_den, int64_t num, int64_t den, int64_t max) {
  if (max > INT32_MAX) max = INT32_MAX;
  // The convergents a0, a1 have 32-bit terms, as in FFmpeg; the expansion's
  // own steps are unsigned 64-bit arithmetic there, and so they are here.
  int32_t a0n = 0, a0d = 1, a1n = 1, a1d = 0;
  const bool sign = (num < 0) != (den < 0);
  num = Magnitude(num);
  den = Magnitude(den);
  const int64_t gcd = Gcd(num, den);
  if (gcd) {
    num /= gcd;
    den /= gcd;
  }
  if (num <= max && den <= max) {
    a1n = static_cast<int32_t>(num);
    a1d = static_cast<int32_t>(den);
    den = 0;
  }
  while (den) {
    uint64_t x = static_cast<uint64_t>(num / den);
    const int64_t next_den = static_cast<int64_t>(static_cast<uint64_t>(num) - static_cast<uint64_t>(den) * x);
    const int64_t a2n = static_cast<int64_t>(x * static_cast<uint64_t>(a1n) + static_cast<uint64_t>(a0n));
    const int64_t a2d = static_cast<int64_t>(x * static_cast<uint64_t>(a1d) + static_cast<uint64_t>(a0d));
    if (a2n > max || a2d > max) {
      if (a1n) x = static_cast<uint64_t>((max - a0n) / a1n);
      if (a1d) x = std::min(x, static_cast<uint64_t>((max - a0d) / a1d));
      const uint64_t lhs =
          static_cast<uint64_t>(den) * (2 * x * static_cast<uint64_t>(a1d) + static_cast<uint64_t>(a0d));
      const uint64_t rhs = static_cast<uint64_t>(num) * static_cast<uint64_t>(a1d);
      if (lhs > rhs) {
        a1n = static_cast<int32_t>(x * static_cast<uint64_t>(a1n) + static_cast<uint64_t>(a0n));
        a1d = static_cast<int32_t>(x * static_cast<uint64_t>(a1d) + static_cast<uint64_t>(a0d));
      }
      break;
    }
    a0n = a1n;
    a0d = a1d;
    a1n = static_cast<int32_t>(a2n);
    a1d = static_cast<int32_t>(a2d);
    num = den;
    den = next_den;
  }
  // The result is in lowest terms by construction: the exact terms were
  // divided by their divisor, and neighbouring convergents (and a convergent
  // with the semiconvergent after it) have a determinant of +-1. The tests
  // check it; the reduction does not pay for a second divisor search.
  dst_num = sign ? -a1n : a1n;
  dst_den = a1d;
  return den == 0;
}

void AVRational::d2q(double d, int32_t max) {
  if (std::isnan(d)) {
    *this = {0, 0};
    return;
  }
  if (std::fabs(d) > static_cast<double>(INT32_MAX) + 3.0) {
    *this = {d < 0 ? -1 : 1, 0};
    return;
  }
  int exponent = 0;
  std::frexp(d, &exponent);  // 2^(exponent-1) <= |d| < 2^exponent
  exponent = std::max(exponent - 1, 0);
  const int64_t den_d = int64_t{1} << (61 - exponent);
  av_reduce(num, den, static_cast<int64_t>(std::floor(d * static_cast<double>(den_d) + 0.5)), den_d, max);
}

void AVRational::reduce(int32_t max) { d2q(q2d(), max); }

double AVRational::q2d() const {
  if (den == 0) {
    if (num == 0) return 0;
    return num > 0 ? HUGE_VAL : -HUGE_VAL;
  }
  return static_cast<double>(num) / den;
}

AVRational::operator float() const {
  const double v = q2d();
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

AVRational AVRational::FromDouble(double value) {
  AVRational r;
  r.d2q(value, INT32_MAX);
  return r;
}

AVRational AVRational::FromText(std::string_view text) {
  if (text.empty()) return Unset();
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  if (const size_t colon = s.find(':'); colon != std::string::npos) s[colon] = '/';
  const size_t slash = s.find('/');
  if (slash == std::string::npos) {
    double value = 0;
    if (!TryStrToFloat(s, value, TFormatSettings::EnUS()) || value == -1) return Unset();
    return FromDouble(value);
  }
  std::string n = Trim(std::string_view(s).substr(0, slash));
  std::string d = Trim(std::string_view(s).substr(slash + 1));
  // Each decimal point is removed; the side with fewer fractional digits is
  // scaled by the difference in zeros, so the fraction keeps its value.
  auto drop_point = [](std::string& t) -> size_t {
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return 0;
    t.erase(dot, 1);
    return t.size() - dot;
  };
  const size_t n_frac = drop_point(n);
  const size_t d_frac = drop_point(d);
  if (n_frac > d_frac) d.append(n_frac - d_frac, '0');
  if (d_frac > n_frac) n.append(d_frac - n_frac, '0');
  int32_t num = 0, den = 1;
  if (!TryStrToInt(n, num)) num = 0;
  if (!TryStrToInt(d, den)) den = 1;
  return {num, den};
}

std::string AVRational::ToRationalString() const {
  if (num < 0 && den < 0) return {};
  if (den == 1) return IntToStr(num);
  return IntToStr(num) + "/" + IntToStr(den);
}

std::string AVRational::ToString(std::string_view sep, int32_t max_numdem) const {
  if (num == 0 || den == 0) return {};
  AVRational r;
  r.d2q(q2d(), max_numdem);
  return IntToStr(r.num) + std::string(sep) + IntToStr(r.den);
}

AVRational AVRational::ToScreenAspect(int32_t W, int32_t H) const {
  AVRational r;
  av_reduce(r.num, r.den, int64_t{W} * num, int64_t{H} * den, 255);
  return r;
}

AVRational AVRational::ToPixelAspect(int32_t W, int32_t H) const {
  AVRational r;
  av_reduce(r.num, r.den, int64_t{H} * num, int64_t{W} * den, 255);
  return r;
}

int64_t AVRational::rescale(int64_t value, AVRational new_basetime) const {
  if (value == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  const double factor = (static_cast<double>(num) * new_basetime.den) / (static_cast<double>(den) * new_basetime.num);
  return RoundOrNoPts(static_cast<double>(value) * factor);
}

int32_t av_cmp_q(AVRational a, AVRational b) {
  const int64_t tmp = WrapSub(int64_t{a.num} * b.den, int64_t{b.num} * a.den);
  if (tmp) return static_cast<int32_t>((tmp ^ a.den ^ b.den) >> 63) | 1;
  if (b.den && a.den) return 0;
  if (a.num && b.num) return (a.num >> 31) - (b.num >> 31);
  return INT32_MIN;
}

AVRational operator+(AVRational a, AVRational b) {
  return Reduced(WrapAdd(int64_t{a.num} * b.den, int64_t{b.num} * a.den), int64_t{a.den} * b.den);
}
AVRational operator-(AVRational a, AVRational b) {
  return Reduced(WrapSub(int64_t{a.num} * b.den, int64_t{b.num} * a.den), int64_t{a.den} * b.den);
}
AVRational operator*(AVRational a, AVRational b) { return Reduced(int64_t{a.num} * b.num, int64_t{a.den} * b.den); }
AVRational operator/(AVRational a, AVRational b) { return Reduced(int64_t{a.num} * b.den, int64_t{a.den} * b.num); }

double operator*(int64_t value, AVRational q) {
  if (value == AV_NOPTS_VALUE) return NAN;
  return static_cast<double>(value) * q.num / q.den;
}
double operator/(int64_t value, AVRational q) {
  if (value == AV_NOPTS_VALUE) return NAN;
  return static_cast<double>(value) * q.den / q.num;
}
double operator*(int32_t value, AVRational q) { return static_cast<double>(int64_t{value} * q.num) / q.den; }
double operator/(int32_t value, AVRational q) { return static_cast<double>(int64_t{value} * q.den) / q.num; }

int64_t operator*(double x, AVRational q) {
  if (x == static_cast<double>(AV_NOPTS_VALUE)) return AV_NOPTS_VALUE;
  return RoundOrNoPts(x * q.num / q.den);
}
int64_t operator/(double x, AVRational q) {
  if (x == static_cast<double>(AV_NOPTS_VALUE)) return AV_NOPTS_VALUE;
  return RoundOrNoPts(x * q.den / q.num);
}

bool operator==(AVRational a, AVRational b) { return int64_t{a.num} * b.den == int64_t{b.num} * a.den; }
bool operator!=(AVRational a, AVRational b) { return !(a == b); }
bool operator<(AVRational a, AVRational b) { return av_cmp_q(a, b) == -1; }
bool operator<=(AVRational a, AVRational b) {
  const int32_t c = av_cmp_q(a, b);
  return c == -1 || c == 0;
}
bool operator>(AVRational a, AVRational b) { return av_cmp_q(a, b) == 1; }
bool operator>=(AVRational a, AVRational b) {
  const int32_t c = av_cmp_q(a, b);
  return c == 1 || c == 0;
}

}  // namespace qel
