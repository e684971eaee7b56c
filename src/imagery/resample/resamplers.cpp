/*
 * Evaluates the reconstruction kernels and lists them by id. A caller makes a kernel through
 * KernelClasses, may adjust it through the rows of Properties, then asks Filter for the weight at
 * a signed distance from the centre. The polynomial kernels compute that weight directly, while
 * the windowed sincs share one Filter that applies the cut-off and calls the subclass's Window.
 * Settings are read afresh on each Filter call, so weights computed before a change do not follow
 * it.
 */
#include "imagery/resample/resamplers.h"

#include <cmath>
#include <numbers>

#include "rtl/format.h"

namespace qel {

namespace {

constexpr double kPi = std::numbers::pi;

// pi * t, stored as a 32-bit float before the trigonometry.
inline float PiTimes(float t) { return static_cast<float>(kPi * static_cast<double>(t)); }
// Single-precision trigonometry: the argument already is a float, and the
// banks are built from hundreds of thousands of these values a second.
inline float Sin(float v) { return std::sin(v); }
inline float Cos(float v) { return std::cos(v); }

float Sinc(float t) {
  if (t == 0) return 1;
  const float pt = PiTimes(t);
  return Sin(pt) / pt;
}

template <class K>
std::unique_ptr<TQelKernelBase> MakeKernel() {
  return std::make_unique<K>();
}

// Get and Set are template arguments, so the lambdas capture nothing and the row can be constexpr.
// The downcast is unchecked: a row may be used only on a kernel that is a K.
template <class K, float (K::*Get)() const, void (K::*Set)(float)>
constexpr TKernelProperty Property(const char* name) {
  return TKernelProperty{name, [](const TQelKernelBase& k) { return (static_cast<const K&>(k).*Get)(); },
                         [](TQelKernelBase& k, float v) { (static_cast<K&>(k).*Set)(v); }};
}

}  // namespace

// Both ends count, so a point midway between two samples gives weight 1 to each.
float TQelBoxKernel::Filter(float Value) const { return Value >= -0.5f && Value <= 0.5f ? 1.0f : 0.0f; }

float TQelLinearKernel::Filter(float Value) const {
  if (Value < -1) return 0;
  if (Value < 0) return 1 + Value;
  if (Value < 1) return 1 - Value;
  return 0;
}

float TQelCosineKernel::Filter(float Value) const {
  // Written as a negated test so that NaN also gives 0.
  if (!(std::fabs(Value) < 1)) return 0;
  const float c = Cos(PiTimes(Value));
  return (c + 1) / 2;
}

// The pieces meet at 1/6 for |x| = 1. The weights at -1, 0, 1 are 1/6, 2/3, 1/6: they sum to 1 but
// smooth the image even at unit scale.
float TQelSplineKernel::Filter(float Value) const {
  const float a = std::fabs(Value);
  if (a < 1) {
    const float a2 = a * a, a3 = a2 * a;
    return a3 / 2 - a2 + 2.0f / 3.0f;
  }
  if (a < 2) {
    const float t = 2 - a;
    return t * t * t / 6;
  }
  return 0;
}

float TQelMitchellKernel::Filter(float Value) const {
  const float a = std::fabs(Value);
  const float a2 = a * a, a3 = a2 * a;
  if (a < 1) return (7 * a3 - 12 * a2 + 16.0f / 3.0f) / 6;
  if (a < 2) return (-(7.0f / 3.0f) * a3 + 12 * a2 - 20 * a + 32.0f / 3.0f) / 6;
  return 0;
}

// For any FCoeff the value is 1 at 0 and 0 at 1 and 2, so samples are reproduced exactly. With
// -0.5, x = 0.5 gives 0.5625 and x = 1.5 gives -0.0625.
float TQelCubicKernel::Filter(float Value) const {
  const float c = FCoeff;
  const float a = std::fabs(Value);
  const float a2 = a * a, a3 = a2 * a;
  if (a < 1) return (c + 2) * a3 - (c + 3) * a2 + 1;
  if (a < 2) return c * (a3 - 5 * a2 + 8 * a - 4);
  return 0;
}

std::string TQelCubicKernel::GetName() const { return Format("Bicubic Coeff = %.1f", FCoeff); }

std::span<const TKernelProperty> TQelCubicKernel::Properties() const {
  // Static, because the returned span points into the array after the call ends.
  static constexpr TKernelProperty props[] = {
      Property<TQelCubicKernel, &TQelCubicKernel::Coeff, &TQelCubicKernel::SetCoeff>("Coeff")};
  return props;
}

// The sign of Value matters here: a nonzero bias makes the curve asymmetric. The floor picks one
// of four unit pieces and t is the position inside it. The four weights for one t sum to a0 + a3 =
// 1 whatever the bias and tension; with both 0 the curve equals the cubic at -0.5.
float TQelHermiteKernel::Filter(float Value) const {
  const float h = (1 - FTension) * 0.5f;
  const float m0 = h * (1 + FBias), m1 = h * (1 - FBias);
  const float zf = std::floor(Value);
  // Must precede the cast to int, which is undefined for NaN and infinity.
  if (!(zf >= -2 && zf <= 1)) return 0;
  const int z = static_cast<int>(zf);
  const float t = std::fabs(zf - Value);
  const float t2 = t * t, t3 = t2 * t;
  const float a1 = t3 - 2 * t2 + t;
  const float a2 = t3 - t2;
  const float a3 = -2 * t3 + 3 * t2;
  const float a0 = 1 - a3;
  switch (z) {
    case -2:
      return a2 * m1;
    case -1:
      return a3 + a1 * m1 + a2 * (m0 - m1);
    case 0:
      return a0 + a1 * (m0 - m1) - a2 * m0;
    default:
      return -a1 * m0;  // z = 1
  }
}

std::string TQelHermiteKernel::GetName() const { return Format("Hermite, Biais %.1f, Tension %.1f", FBias, FTension); }

std::span<const TKernelProperty> TQelHermiteKernel::Properties() const {
  static constexpr TKernelProperty props[] = {
      Property<TQelHermiteKernel, &TQelHermiteKernel::Bias, &TQelHermiteKernel::SetBias>("Bias"),
      Property<TQelHermiteKernel, &TQelHermiteKernel::Tension, &TQelHermiteKernel::SetTension>("Tension")};
  return props;
}

float TQelWindowedSincKernel::Filter(float Value) const {
  const float a = std::fabs(Value);
  // Passing this test implies FWidth > 0, so the windows that divide by the width never divide by
  // 0 when called from here.
  if (!(a < FWidth)) return 0;
  return Sinc(a) * Window(a);
}

namespace {
float WidthOf(const TQelKernelBase& k) { return static_cast<const TQelWindowedSincKernel&>(k).GetWidth(); }
// SetWidth caps the value, so setting 6 reads back as 4.
void SetWidthOf(TQelKernelBase& k, float v) { static_cast<TQelWindowedSincKernel&>(k).SetWidth(v); }
constexpr TKernelProperty kSincWidth{"Width", WidthOf, SetWidthOf};
}  // namespace

std::span<const TKernelProperty> TQelWindowedSincKernel::Properties() const {
  static constexpr TKernelProperty props[] = {kSincWidth};
  return props;
}

float TQelLanczosKernel::Window(float Value) const { return Sinc(Value / GetWidth()); }

float TQelGaussianKernel::Window(float Value) const {
  // 2^0 is 1 for every sigma; computing it would give 0/0 for sigma 0.
  if (Value == 0) return 1;
  // The window halves where Value squared equals FSigma, about 1.15 for 1.33. It does not depend
  // on the width; Filter cuts it off there.
  const float e = -(Value * Value) / FSigma;
  return std::exp2(e);
}

std::span<const TKernelProperty> TQelGaussianKernel::Properties() const {
  // This override replaces the base class's list, so the width row has to be repeated.
  static constexpr TKernelProperty props[] = {
      kSincWidth, Property<TQelGaussianKernel, &TQelGaussianKernel::Sigma, &TQelGaussianKernel::SetSigma>("Sigma")};
  return props;
}

float TQelBlackmanKernel::Window(float Value) const {
  // In double: 0.42f + 0.5f + 0.08f is 0.99999994 in single precision, and
  // the window is 1 at 0.
  const double q = static_cast<double>(Value) / GetWidth();
  return static_cast<float>(0.42 + 0.5 * std::cos(kPi * q) + 0.08 * std::cos(2 * kPi * q));
}

float TQelHannKernel::Window(float Value) const { return 0.5f + 0.5f * Cos(PiTimes(Value / GetWidth())); }

float TQelHammingKernel::Window(float Value) const { return 0.54f + 0.46f * Cos(PiTimes(Value / GetWidth())); }

// No fabs is needed: both sines are odd, so their quotient is even. With FCoeff 0.5, x = 0.5 gives
// 0.5 / sinh(0.785), about 0.576.
float TQELSinshKernel::Filter(float Value) const {
  if (Value == 0) return 1;
  const float d = PiTimes(FCoeff * Value);
  // k sin(pi x) / sinh(pi k x) tends to sinc(x) as k goes to 0; the formula
  // itself would give 0/0 there.
  if (d == 0) return Sinc(Value);
  const float s = std::sinh(d);
  return FCoeff * Sin(PiTimes(Value)) / s;
}

std::span<const TKernelProperty> TQELSinshKernel::Properties() const {
  static constexpr TKernelProperty props[] = {
      Property<TQELSinshKernel, &TQELSinshKernel::GetWidth, &TQELSinshKernel::SetWidth>("Width"),
      Property<TQELSinshKernel, &TQELSinshKernel::Coeff, &TQELSinshKernel::SetCoeff>("Coeff")};
  return props;
}

// The position of a row is the kernel id, so reordering or inserting rows changes which kernel an
// id selects.
const std::array<TQelKernelClass, kKernelCount> KernelClasses = {{
    {"TQelBoxKernel", MakeKernel<TQelBoxKernel>},
    {"TQelFastBoxKernel", MakeKernel<TQelFastBoxKernel>},
    {"TQelLinearKernel", MakeKernel<TQelLinearKernel>},
    {"TQelFastLinearKernel", MakeKernel<TQelFastLinearKernel>},
    {"TQelCosineKernel", MakeKernel<TQelCosineKernel>},
    {"TQelSplineKernel", MakeKernel<TQelSplineKernel>},
    {"TQelMitchellKernel", MakeKernel<TQelMitchellKernel>},
    {"TQelCubicKernel", MakeKernel<TQelCubicKernel>},
    {"TQelHermiteKernel", MakeKernel<TQelHermiteKernel>},
    {"TQelLanczosKernel", MakeKernel<TQelLanczosKernel>},
    {"TQelGaussianKernel", MakeKernel<TQelGaussianKernel>},
    {"TQelBlackmanKernel", MakeKernel<TQelBlackmanKernel>},
    {"TQelHannKernel", MakeKernel<TQelHannKernel>},
    {"TQelHammingKernel", MakeKernel<TQelHammingKernel>},
    {"TQELSinshKernel", MakeKernel<TQELSinshKernel>},
}};

}  // namespace qel
