#pragma once
// The base of the one-dimensional reconstruction kernels and the builder of
// the integer filter banks (imagery/row/filter_bank.h) that every rescale
// runs on.
//
// A kernel is a function of a distance in source samples with a support
// radius (Width), a cap on the taps of a filter (Width_Clip, 0 = none), a few
// tunable parameters and the time spent building banks with it. The tunable
// parameters are listed in a small property table of each class and travel as
// "ClassName.Prop=value" lines (Parameters), so a scaler can keep a kernel's
// settings as text.
//
// Thread rules: BuildFilterBank holds the kernel's lock from start to end, so
// banks built with one kernel never overlap and the build time is updated
// under it. Filter and GetWidth only read the kernel's parameters; set those
// before sharing the kernel between threads.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "imagery/row/filter_bank.h"
#include "rtl/string_list.h"

namespace qel {

class TQelKernelBase;

// One tunable parameter of a kernel: a 32-bit float read and written by name.
struct TKernelProperty {
  const char* Name;
  float (*Get)(const TQelKernelBase& k);
  void (*Set)(TQelKernelBase& k, float v);
};

class TQelKernelBase {
 public:
  TQelKernelBase() = default;
  virtual ~TQelKernelBase() = default;
  TQelKernelBase(const TQelKernelBase&) = delete;
  TQelKernelBase& operator=(const TQelKernelBase&) = delete;

  // The class name, which prefixes the parameter lines ("TQelCubicKernel").
  virtual const char* ClassName() const = 0;
  virtual std::string GetName() const = 0;
  // The support radius in source samples at scale 1.
  virtual float GetWidth() const = 0;
  virtual bool GetRange_Check() const { return false; }
  // The kernel's value at a signed distance in source samples.
  virtual float Filter(float Value) const = 0;
  // The tunable parameters in their declared order (none by default).
  virtual std::span<const TKernelProperty> Properties() const { return {}; }

  int32_t Width_Clip() const { return FWidth_Clip; }
  // Stores Value, or 0 (no cap) when Value <= 0.
  virtual void SetWidth_Clip(int32_t Value) { FWidth_Clip = Value <= 0 ? 0 : Value; }

  // One line Prefix + name = value per parameter, floats in the user's
  // locale's general 15-digit form.
  void SaveProperties(const std::string& Prefix, TStringList& List) const;
  // Reads each parameter's line; a missing or empty value, or a text that is
  // no number, leaves the parameter as it was.
  void LoadProperties(const std::string& Prefix, const TStringList& List);

  // The parameters as lines prefixed with ClassName() + ".".
  const TStringList& GetParameters();
  // Loads lines of that form; null does nothing. The list is not kept.
  void SetParameters(const TStringList* Value);

  int64_t Build_Time() const { return FBuild_Time; }
  // Adds Te - Ts (performance-counter ticks) and returns the new total.
  int64_t AddBuildTime(int64_t Ts, int64_t Te) { return FBuild_Time += Te - Ts; }
  void ResetBuildTime() { FBuild_Time = 0; }
  std::mutex& Cs() const { return FCs; }

 private:
  TStringList FParameters;
  int64_t FBuild_Time = 0;
  mutable std::mutex FCs;
  int32_t FWidth_Clip = 0;
};

// Builds the filters of nb_pixels destination samples over the source
// samples src_first ... src_last (inclusive) at `scale` (destination size /
// source size). Destination sample i is centred at source coordinate
// (src_first - 0.5) + (i + 0.5) / scale; positions are source indices times
// pos_mul, clamped into the source (taps that clamp onto one sample are
// merged); Fpd lanes share a descriptor; each filter's weights add up to
// exactly 1 << bits, the rounding rest going to the middle tap.
//
// Shrinking (scale < 1) stretches the kernel to Width / scale and reserves
// Ceil(2 x radius) + 1 taps; enlarging uses the radius Width / scale too and
// reserves Ceil(2 x radius) + 2. A tap that would not fit the reservation
// (kernels without a cut-off of their own) is left out and its weight goes
// to the rest. No bank reserves more taps than the source has samples. A
// kernel of width <= 0 gives one tap a filter.
//
// Results: false and an empty bank for nb_pixels <= 0; true and an empty
// bank for scale 0; false and an empty bank for a negative or non-finite
// scale, src_last < src_first, bits above 16, positions beyond the 32-bit
// range, a filter reaching over more than 2^22 source samples, a bank above
// the 32-bit size limit, a kernel value that is no finite weight, or a
// filter whose weights add up to more than 2^15 in magnitude (the line
// loops' sums would leave 32 bits);
// otherwise true. The build time is added to the kernel when
// a bank was built. An earlier block of `bank` is released.
bool BuildFilterBank(int32_t src_first, int32_t src_last, int32_t nb_pixels, float scale, TQelKernelBase& kernel,
                     int32_t pos_mul, int32_t Fpd, TFilterBank& bank, uint8_t bits);

}  // namespace qel
