// The reconstruction kernels: the class table, their values against a
// double-precision evaluation, the values that pin each formula down, and
// their parameters as text lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "imagery/resample/resamplers.h"

namespace qel {
namespace {

constexpr double kPi = std::numbers::pi;

// At 0 the quotient would be 0 / 0, so the limit 1 is returned instead.
double SincD(double t) { return t == 0 ? 1 : std::sin(kPi * t) / (kPi * t); }

// The kernels at their defaults, in double precision.
double Reference(int id, double x) {
  const double a = std::fabs(x);
  switch (id) {
    // Both ends count as inside, so -0.5 and 0.5 each give 1. ExactValuesAtTheJoints asks the same
    // of kernel 0.
    case 0:
    case 1:
      return x >= -0.5 && x <= 0.5 ? 1 : 0;
    case 2:
    case 3:
      return a < 1 ? 1 - a : 0;
    case 4:
      return a < 1 ? (std::cos(kPi * x) + 1) / 2 : 0;
    case 5:
      // The two cubics meet at a = 1: 1/2 - 1 + 2/3 = 1/6 on the inner side, (2 - 1)^3 / 6 = 1/6
      // on the outer.
      return a < 1 ? a * a * a / 2 - a * a + 2.0 / 3 : a < 2 ? std::pow(2 - a, 3) / 6 : 0;
    case 6:
      // At a = 0 this gives (16/3) / 6 = 8/9. At a = 1 both pieces give (1/3) / 6 = 1/18, the
      // values the joint test expects.
      return a < 1   ? (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6
             : a < 2 ? (-(7.0 / 3) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6
                     : 0;
    case 7: {
      // The kernel's default Coeff. At a = 1.5 the outer piece is -0.5 * (3.375 - 11.25 + 12 - 4)
      // = -0.0625.
      const double c = -0.5;
      return a < 1 ? (c + 2) * a * a * a - (c + 3) * a * a + 1 : a < 2 ? c * (a * a * a - 5 * a * a + 8 * a - 4) : 0;
    }
    case 8: {  // bias 0, tension 0: the cardinal Hermite spline
      // This case works on the signed x, not on a: z picks one of four unit-wide pieces and t is
      // the position inside it. For x = 0.5, z = 0 and t = 0.5 give 0.5 + 0.125 * 0.5 = 0.5625; x
      // = -0.5 reaches the same value through the z = -1 piece.
      const double z = std::floor(x), t = std::fabs(z - x), t2 = t * t, t3 = t2 * t;
      const double m = 0.5, a1 = t3 - 2 * t2 + t, a2 = t3 - t2, a3 = -2 * t3 + 3 * t2, a0 = 1 - a3;
      if (z == -2) return a2 * m;
      if (z == -1) return a3 + a1 * m;
      if (z == 0) return a0 - a2 * m;
      if (z == 1) return -a1 * m;
      return 0;
    }
    case 14:
      // Returns before the cut at 3 below, because this kernel has no cut-off: at x = 3.125 it is
      // still about -0.003, and the sweep to 4 checks that the kernel agrees.
      return x == 0 ? 1 : 0.5 * std::sin(kPi * x) / std::sinh(kPi * 0.5 * x);
    default:
      break;
  }
  // From here on only the windowed sincs 9 to 13 remain. They share the default width 3, so q runs
  // from 0 up to, but not including, 1.
  if (a >= 3) return 0;
  const double q = a / 3;
  double window = 0;
  switch (id) {
    case 9:
      window = SincD(q);
      break;
    case 10:
      // 1.33 is the default Sigma; unlike the other windows, this one depends on a itself and not
      // on its share of the width.
      window = std::exp2(-a * a / 1.33);
      break;
    case 11:
      window = 0.42 + 0.5 * std::cos(kPi * q) + 0.08 * std::cos(2 * kPi * q);
      break;
    case 12:
      window = 0.5 + 0.5 * std::cos(kPi * q);
      break;
    case 13:
      // The window ends at 0.54 - 0.46 = 0.08 rather than 0, but the sinc factor is 0 at a = 3, so
      // the product still has no jump there.
      window = 0.54 + 0.46 * std::cos(kPi * q);
      break;
  }
  return SincD(a) * window;
}

TEST(Kernels, ClassTableMakesEachKernelWithItsDefaults) {
  struct Row {
    const char* Class;
    const char* Name;
    // The reported width may exceed the reach of the values: Box and Point report 1 but are 0
    // beyond 0.5.
    float Width;
    bool RangeCheck;
    // The most taps a filter bank may use per sample, where 0 means no cap.
    int32_t WidthClip;
  };
  // The row index is the kernel id that the other tests pass to KernelClasses, so the order
  // matters. A kernel added without a row here leaves a zero-filled one with null names.
  const Row rows[kKernelCount] = {
      {"TQelBoxKernel", "Box", 1, false, 0},
      {"TQelFastBoxKernel", "Point", 1, false, 1},
      {"TQelLinearKernel", "Bilinear", 1, false, 0},
      {"TQelFastLinearKernel", "Fast bilinear", 1, false, 2},
      {"TQelCosineKernel", "Cosine", 1, false, 0},
      {"TQelSplineKernel", "B Spline", 2, true, 0},
      {"TQelMitchellKernel", "Mitchell", 2, true, 0},
      {"TQelCubicKernel", "Bicubic Coeff = -0.5", 2, true, 0},
      {"TQelHermiteKernel", "Hermite, Biais 0.0, Tension 0.0", 2, true, 0},
      {"TQelLanczosKernel", "Lanczos", 3, true, 0},
      {"TQelGaussianKernel", "Gaussian", 3, true, 0},
      {"TQelBlackmanKernel", "Blackman", 3, true, 0},
      {"TQelHannKernel", "Hann", 3, true, 0},
      {"TQelHammingKernel", "Hamming", 3, true, 0},
      {"TQELSinshKernel", "Sinh", 3, true, 0},
  };
  for (int id = 0; id < kKernelCount; ++id) {
    SCOPED_TRACE(id);
    const auto k = KernelClasses[id].Create();
    EXPECT_STREQ(KernelClasses[id].ClassName, rows[id].Class);
    EXPECT_STREQ(k->ClassName(), rows[id].Class);
    EXPECT_EQ(k->GetName(), rows[id].Name);
    EXPECT_EQ(k->GetWidth(), rows[id].Width);
    EXPECT_EQ(k->GetRange_Check(), rows[id].RangeCheck);
    EXPECT_EQ(k->Width_Clip(), rows[id].WidthClip);
  }
}

TEST(Kernels, ValuesMatchADoublePrecisionEvaluation) {
  for (int id = 0; id < kKernelCount; ++id) {
    SCOPED_TRACE(KernelClasses[id].ClassName);
    const auto k = KernelClasses[id].Create();
    // Quarter steps hit the pieces' joints; the odd steps land between them.
    for (double x = -4; x <= 4; x += 0.125) EXPECT_NEAR(k->Filter(static_cast<float>(x)), Reference(id, x), 2e-6) << x;
    // These steps have no exact float form, so the reference gets the rounded value too. Otherwise
    // the rounding of x would count as an error of the kernel.
    for (double x : {-2.7182, -1.0001, -0.3333, 0.0001, 0.7071, 1.4142, 2.9999})
      EXPECT_NEAR(k->Filter(static_cast<float>(x)), Reference(id, static_cast<float>(x)), 2e-6) << x;
  }
}

TEST(Kernels, ExactValuesAtTheJoints) {
  struct Case {
    int Id;
    float X;
    float Want;
  };
  const Case cases[] = {
      {0, 0.5f, 1},
      {0, -0.5f, 1},
      {2, 1, 0},
      {2, -1, 0},
      {4, 1, 0},
      {4, -1, 0},
      {7, 0, 1},
      {7, 1, 0},
      {7, -1, 0},
      {7, 2, 0},
      {7, -2, 0},
      {7, 1.5f, -0.0625f},
      {7, -1.5f, -0.0625f},
      {6, 0, 8.0f / 9},
      {6, 1, 1.0f / 18},
      {6, -1, 1.0f / 18},
      {5, 0, 2.0f / 3},
      {5, 1, 1.0f / 6},
      {5, -1, 1.0f / 6},
      {8, 0, 1},
      {8, 1, 0},
      {8, -1, 0},
      {8, 2, 0},
      {8, -2, 0},
  };
  for (const Case& c : cases) {
    const auto k = KernelClasses[c.Id].Create();
    // The tolerance is about two and a half float steps at 1, tighter than the 2e-6 of the sweep.
    EXPECT_NEAR(k->Filter(c.X), c.Want, 3e-7) << KernelClasses[c.Id].ClassName << " at " << c.X;
  }
  // Every windowed sinc is exactly 1 at 0 (Blackman's window sums
  // 0.42 + 0.5 + 0.08 there) and exactly 0 at and beyond its width.
  for (int id = 9; id <= 13; ++id) {
    const auto k = KernelClasses[id].Create();
    EXPECT_EQ(k->Filter(0), 1.0f) << id;
    // Compared exactly: the sine of a rounded 3 * pi is not quite 0, so the width itself must
    // already lie outside the kernel.
    for (float x : {3.0f, -3.0f, 3.5f, 10.0f}) EXPECT_EQ(k->Filter(x), 0.0f) << id << " at " << x;
  }
}

TEST(Kernels, WidthsAndClipsKeepTheirLimits) {
  TQelLanczosKernel sinc;
  sinc.SetWidth(6);
  // The windowed sinc limits its width to 4, while the sinh kernel below takes 6 as given.
  EXPECT_EQ(sinc.GetWidth(), 4);
  TQELSinshKernel sinh;
  sinh.SetWidth(6);
  EXPECT_EQ(sinh.GetWidth(), 6);
  sinc.SetWidth_Clip(-3);
  // A negative clip becomes 0, which is the value for no cap.
  EXPECT_EQ(sinc.Width_Clip(), 0);
  sinc.SetWidth_Clip(5);
  EXPECT_EQ(sinc.Width_Clip(), 5);
}

// Where a formula would divide 0 by 0, the kernel gives its limit.
TEST(Kernels, DegenerateParametersGiveTheLimitNotNaN) {
  TQELSinshKernel sinh;
  sinh.SetCoeff(0);
  EXPECT_NEAR(sinh.Filter(0.5f), 2 / kPi, 1e-6);  // sinc(0.5)
  TQelGaussianKernel gauss;
  // With Sigma 0 the exponent is 0 / 0 at the centre, where 1 is wanted, and minus infinity
  // elsewhere, which gives 0.
  gauss.SetSigma(0);
  EXPECT_EQ(gauss.Filter(0), 1.0f);
  EXPECT_EQ(gauss.Filter(1.5f), 0.0f);
}

TEST(Kernels, ParametersTravelAsClassNamePropertyLines) {
  TQelCubicKernel cubic;
  EXPECT_EQ(cubic.GetParameters().Text(), "TQelCubicKernel.Coeff=-0.5\r\n");

  struct Case {
    int Id;
    // Change and Values cast down to the concrete class without a check, so each case's Id must
    // name exactly the class its lambdas cast to.
    std::function<void(TQelKernelBase&)> Change;
    std::function<std::vector<float>(const TQelKernelBase&)> Values;
  };
  const Case cases[] = {
      {7, [](TQelKernelBase& k) { static_cast<TQelCubicKernel&>(k).SetCoeff(-0.75f); },
       [](const TQelKernelBase& k) { return std::vector<float>{static_cast<const TQelCubicKernel&>(k).Coeff()}; }},
      {8,
       [](TQelKernelBase& k) {
         static_cast<TQelHermiteKernel&>(k).SetBias(0.25f);
         static_cast<TQelHermiteKernel&>(k).SetTension(-0.3f);
       },
       [](const TQelKernelBase& k) {
         const auto& h = static_cast<const TQelHermiteKernel&>(k);
         return std::vector<float>{h.Bias(), h.Tension()};
       }},
      {10,
       [](TQelKernelBase& k) {
         static_cast<TQelGaussianKernel&>(k).SetWidth(2.5f);
         static_cast<TQelGaussianKernel&>(k).SetSigma(0.7f);
       },
       [](const TQelKernelBase& k) {
         return std::vector<float>{k.GetWidth(), static_cast<const TQelGaussianKernel&>(k).Sigma()};
       }},
      {14,
       [](TQelKernelBase& k) {
         static_cast<TQELSinshKernel&>(k).SetWidth(5.5f);
         static_cast<TQELSinshKernel&>(k).SetCoeff(0.2f);
       },
       [](const TQelKernelBase& k) {
         return std::vector<float>{k.GetWidth(), static_cast<const TQELSinshKernel&>(k).Coeff()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KernelClasses[c.Id].ClassName);
    const auto from = KernelClasses[c.Id].Create();
    c.Change(*from);
    TStringList lines;
    lines.AddStrings(from->GetParameters());
    const auto to = KernelClasses[c.Id].Create();
    // Makes sure the changed values differ from the defaults; otherwise the comparison after
    // SetParameters would pass even if nothing were read.
    ASSERT_NE(c.Values(*to), c.Values(*from));
    to->SetParameters(&lines);
    // Exact equality: the text must carry enough digits for values such as 0.7f to come back as
    // the same float.
    EXPECT_EQ(c.Values(*to), c.Values(*from));
  }
}

TEST(Kernels, MissingOrBadParameterLinesLeaveValuesAlone) {
  TQelGaussianKernel k;
  TStringList lines;
  lines.Add("TQelGaussianKernel.Sigma=not a number");
  lines.Add("TQelLanczosKernel.Width=2");  // another class's line
  lines.Add("TQelGaussianKernel.Width=");
  k.SetParameters(&lines);
  // A null list must be accepted as well, and changes nothing.
  k.SetParameters(nullptr);
  // Still the defaults: neither the unreadable number, the empty value nor the other class's line
  // got through.
  EXPECT_EQ(k.Sigma(), 1.33f);
  EXPECT_EQ(k.GetWidth(), 3);
}

}  // namespace
}  // namespace qel
