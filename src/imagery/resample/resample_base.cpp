#include "imagery/resample/resample_base.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/win_utils.h"
#include "rtl/format.h"

namespace qel {

void TQelKernelBase::SaveProperties(const std::string& Prefix, TStringList& List) const {
  for (const TKernelProperty& p : Properties()) List.Add(Prefix + p.Name + "=" + FloatToStr(p.Get(*this)));
}

void TQelKernelBase::LoadProperties(const std::string& Prefix, const TStringList& List) {
  for (const TKernelProperty& p : Properties()) {
    const std::string text = List.Values(Prefix + p.Name);
    double v = 0;
    if (!text.empty() && TryStrToFloat(text, v)) p.Set(*this, static_cast<float>(v));
  }
}

const TStringList& TQelKernelBase::GetParameters() {
  FParameters.Clear();
  SaveProperties(std::string(ClassName()) + ".", FParameters);
  return FParameters;
}

void TQelKernelBase::SetParameters(const TStringList* Value) {
  if (Value != nullptr) LoadProperties(std::string(ClassName()) + ".", *Value);
}

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Beyond this a source coordinate no longer tells neighbouring samples apart
// in single precision, and no picture is that wide.
constexpr float kMaxCenter = 16777216.0f;

// The widest reach of one filter, in source samples: a 4096-sample line
// shrunk to one pixel with the widest kernel needs 8192 x 4; anything near
// this is a broken parameter, whose kernel would be evaluated millions of
// times a sample.
constexpr double kMaxReach = 1 << 22;

// The most the weights of one filter may add up to in magnitude: 2^15 keeps
// every sum of the line loops in 32 bits (16-bit samples times 2^15 in the
// deep vertical pass, 16-bit intermediate samples times 2^15 in the
// horizontal ones). Reconstruction kernels stay within a few times one; a
// filter beyond this comes from a kernel whose parameters are broken.
constexpr int64_t kMaxMagnitude = int64_t{1} << 15;

bool FitsInt32(int64_t v) { return v >= kInt32Min && v <= kInt32Max; }

// Round to nearest, halves to even, as std::nearbyint does in the default
// rounding mode, for |v| <= 2^22: the sum with 1.5 x 2^23 has no fraction
// bits, so the addition itself rounds, and the subtraction is exact (float
// arithmetic here is single precision and never reassociated). Inline, where
// the library call cost as much as the rest of a tap.
inline float RoundHalfEven(float v) {
  constexpr float kShift = 12582912.0f;  // 1.5 x 2^23
  return (v + kShift) - kShift;
}

// The kernel's values at the distances one build asks for. A rescale by a
// ratio of small integers (1920 -> 1280, halving, doubling) asks for the same
// few dozen distances over and over, as the centres repeat their fractions;
// each kernel value is worth a couple of sines. Direct-mapped by the float's
// bits, so a miss costs one comparison; the values are the kernel's own.
class TKernelValues {
 public:
  explicit TKernelValues(const TQelKernelBase& kernel) : kernel_(kernel) {
    for (TSlot& s : slots_) s.Bits = kEmpty;
  }
  float operator()(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    TSlot& s = slots_[(bits * 0x9E3779B1u) >> (32 - kOrder)];
    if (s.Bits != bits) {
      s.Bits = bits;
      s.Value = kernel_.Filter(x);
    }
    return s.Value;
  }

 private:
  static constexpr int kOrder = 9;
  // A NaN pattern no distance has (distances are finite).
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct TSlot {
    uint32_t Bits;
    float Value;
  };
  const TQelKernelBase& kernel_;
  TSlot slots_[1 << kOrder];
};

// The bank of one tap a filter at the clamped Floor(center) of each sample,
// weight one: the form a filter takes when every weight rounds to 0.
void NearestTap(TFilterBank& bank, int32_t i, float center, int32_t src_first, int32_t src_last, int32_t pos_mul,
                int32_t one) {
  const int32_t f = bank.filter_per_desc;
  const int32_t d = i / f, lane = i % f;
  const double floor = std::floor(center);
  const int32_t j = floor < src_first ? src_first : (floor > src_last ? src_last : static_cast<int32_t>(floor));
  bank.Position(d, 0, lane) = j * pos_mul;
  bank.Weight(d, 0, lane) = one;
  if (bank.filters[d].max_tap < 1) bank.filters[d].max_tap = 1;
}

}  // namespace

bool BuildFilterBank(int32_t src_first, int32_t src_last, int32_t nb_pixels, float scale, TQelKernelBase& kernel,
                     int32_t pos_mul, int32_t Fpd, TFilterBank& bank, uint8_t bits) {
  std::lock_guard lock(kernel.Cs());
  const int64_t ts = PerformanceCounter();
  auto refuse = [&bank] {
    bank.alloc(0, 0, 4, true);
    return false;
  };
  if (nb_pixels <= 0) return refuse();
  if (bits > 16 || src_last < src_first) return refuse();
  if (!FitsInt32(int64_t{src_first} * pos_mul) || !FitsInt32(int64_t{src_last} * pos_mul)) return refuse();
  const int32_t one = 1 << bits;

  if (src_first == src_last) {
    if (!bank.alloc(nb_pixels, 1, Fpd, true)) return false;
    for (int32_t i = 0; i < nb_pixels; ++i)
      NearestTap(bank, i, static_cast<float>(src_first), src_first, src_last, pos_mul, one);
    kernel.AddBuildTime(ts, PerformanceCounter());
    return true;
  }
  if (scale == 0) {
    bank.alloc(0, 0, 4, true);
    return true;
  }
  if (!(scale > 0) || !std::isfinite(scale)) return refuse();

  const float inv = 1.0f / scale;
  const bool shrinking = scale < 1;
  const float width = kernel.GetWidth();
  float radius = width * inv;
  const float last_center = (static_cast<float>(src_first) - 0.5f) + (static_cast<float>(nb_pixels) + 0.5f) * inv;
  if (!std::isfinite(inv) || !(std::fabs(last_center) < kMaxCenter)) return refuse();
  const float first_center = static_cast<float>(src_first) - 0.5f + 0.5f * inv;
  if (!(std::fabs(first_center) < kMaxCenter)) return refuse();

  // A kernel without support keeps the nearest sample.
  if (!(width > 0)) {
    if (!bank.alloc(nb_pixels, 1, Fpd, true)) return false;
    for (int32_t i = 0; i < nb_pixels; ++i) {
      const float center = (static_cast<float>(src_first) - 0.5f) + (static_cast<float>(i) + 0.5f) * inv;
      NearestTap(bank, i, center, src_first, src_last, pos_mul, one);
    }
    kernel.AddBuildTime(ts, PerformanceCounter());
    return true;
  }

  // The tap budget, in double so that a huge radius is refused, not wrapped.
  const double reach = std::ceil(2.0 * static_cast<double>(radius));
  if (!(reach <= kMaxReach)) return refuse();
  double budget = reach + (shrinking ? 1 : 2);
  const int32_t clip = kernel.Width_Clip();
  if (shrinking) {
    if (clip > 0 && clip < budget) {
      budget = clip;
      radius = static_cast<float>(clip) / 2 - 1;
    }
  } else if (clip > 0) {
    const int32_t c = clip < 2 ? 2 : clip;
    if (c < budget) {
      budget = c;
      radius = static_cast<float>(c) / 2 - 1;
    }
  }
  // A filter never holds more taps than the source has samples (taps beyond
  // its ends merge onto them), so that is all a bank reserves.
  const double samples = static_cast<double>(src_last) - src_first + 1;
  const auto max_tap = static_cast<int32_t>(budget < samples ? budget : samples);
  if (!bank.alloc(nb_pixels, max_tap, Fpd, true)) return false;

  const int32_t f = bank.filter_per_desc;
  TKernelValues filter(kernel);
  for (int32_t i = 0; i < nb_pixels; ++i) {
    const int32_t d = i / f, lane = i % f;
    // Tap t of this lane: its position at pw[2 f t], its weight f further.
    int32_t* pw = bank.filters[d].pos_weight + lane;
    const float center = (static_cast<float>(src_first) - 0.5f) + (static_cast<float>(i) + 0.5f) * inv;
    const auto left = static_cast<int64_t>(std::floor(center - radius));
    auto right = static_cast<int64_t>(std::ceil(center + radius));
    if (shrinking && right < left) right = left;

    int32_t rest = -one, taps = 0;
    int64_t visited = 0;  // the magnitudes of the weights met, a bound of every sum below
    for (int64_t j = left; j <= right; ++j) {
      float x = center - static_cast<float>(j);
      if (shrinking) x *= scale;
      const float v = filter(x);
      const float scaled = shrinking ? v * static_cast<float>(one) * scale : v * static_cast<float>(one);
      // A weight beyond what the sums of a filter can hold means a broken
      // kernel, not a filter.
      if (!(std::fabs(scaled) <= static_cast<float>(1 << 20))) return refuse();
      const auto w = static_cast<int32_t>(RoundHalfEven(scaled));
      if (w == 0) continue;
      visited += w < 0 ? -int64_t{w} : w;
      if (visited > kMaxMagnitude) return refuse();
      const int64_t clamped = j < src_first ? src_first : (j > src_last ? src_last : j);
      const auto p = static_cast<int32_t>(clamped * pos_mul);
      if (taps > 0 && p == pw[2 * f * (taps - 1)]) {
        pw[2 * f * (taps - 1) + f] += w;
      } else if (taps < max_tap) {
        pw[2 * f * taps] = p;
        pw[2 * f * taps + f] = w;
        ++taps;
      } else {
        // No slot left: the weight stays out of the filter and so in the
        // rest, which the middle tap takes below.
        continue;
      }
      rest += w;
    }
    if (taps == 0) {
      NearestTap(bank, i, center, src_first, src_last, pos_mul, one);
      continue;
    }
    if (rest != 0) {
      // The middle tap may grow by as much as the rest.
      pw[2 * f * ((taps - 1) / 2) + f] -= rest;
      int64_t magnitude = 0;
      for (int32_t t = 0; t < taps; ++t) magnitude += std::abs(int64_t{pw[2 * f * t + f]});
      if (magnitude > kMaxMagnitude) return refuse();
    }
    if (bank.filters[d].max_tap < taps) bank.filters[d].max_tap = taps;
  }
  kernel.AddBuildTime(ts, PerformanceCounter());
  return true;
}

}  // namespace qel
