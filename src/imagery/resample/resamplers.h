#pragma once
// The fifteen reconstruction kernels and KernelClasses, the table that makes
// one from its kernel id (0 ... 14), as a scaler's table row names it.
//
// Values are computed float for float: every intermediate result is stored
// as a 32-bit float, and pi * t is rounded to one before sin or cos.
//
// Thread rules: as TQelKernelBase (resample_base.h).
#include <array>
#include <memory>

#include "imagery/resample/resample_base.h"

namespace qel {

class TQelBoxKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelBoxKernel"; }
  std::string GetName() const override { return "Box"; }
  float GetWidth() const override { return 1; }
  float Filter(float Value) const override;
};

// The box with one tap a filter.
class TQelFastBoxKernel : public TQelBoxKernel {
 public:
  TQelFastBoxKernel() { SetWidth_Clip(1); }
  const char* ClassName() const override { return "TQelFastBoxKernel"; }
  std::string GetName() const override { return "Point"; }
};

class TQelLinearKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelLinearKernel"; }
  std::string GetName() const override { return "Bilinear"; }
  float GetWidth() const override { return 1; }
  float Filter(float Value) const override;
};

// The linear kernel with at most two taps a filter.
class TQelFastLinearKernel : public TQelLinearKernel {
 public:
  TQelFastLinearKernel() { SetWidth_Clip(2); }
  const char* ClassName() const override { return "TQelFastLinearKernel"; }
  std::string GetName() const override { return "Fast bilinear"; }
};

class TQelCosineKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelCosineKernel"; }
  std::string GetName() const override { return "Cosine"; }
  float GetWidth() const override { return 1; }
  float Filter(float Value) const override;
};

class TQelSplineKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelSplineKernel"; }
  std::string GetName() const override { return "B Spline"; }
  float GetWidth() const override { return 2; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
};

// Mitchell-Netravali with B = C = 1/3.
class TQelMitchellKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelMitchellKernel"; }
  std::string GetName() const override { return "Mitchell"; }
  float GetWidth() const override { return 2; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
};

class TQelCubicKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelCubicKernel"; }
  std::string GetName() const override;
  float GetWidth() const override { return 2; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
  std::span<const TKernelProperty> Properties() const override;

  float Coeff() const { return FCoeff; }
  void SetCoeff(float v) { FCoeff = v; }

 private:
  float FCoeff = -0.5f;
};

class TQelHermiteKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQelHermiteKernel"; }
  std::string GetName() const override;
  float GetWidth() const override { return 2; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
  std::span<const TKernelProperty> Properties() const override;

  float Bias() const { return FBias; }
  float Tension() const { return FTension; }
  void SetBias(float v) { FBias = v; }
  void SetTension(float v) { FTension = v; }

 private:
  float FBias = 0;
  float FTension = 0;
};

// sinc(|x|) x Window(|x|) inside the width, 0 from it on. The width never
// exceeds 4.
class TQelWindowedSincKernel : public TQelKernelBase {
 public:
  float GetWidth() const override { return FWidth; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
  std::span<const TKernelProperty> Properties() const override;
  virtual float Window(float Value) const = 0;

  void SetWidth(float v) { FWidth = v < 4 ? v : 4; }

 private:
  float FWidth = 3;
};

class TQelLanczosKernel : public TQelWindowedSincKernel {
 public:
  const char* ClassName() const override { return "TQelLanczosKernel"; }
  std::string GetName() const override { return "Lanczos"; }
  float Window(float Value) const override;
};

class TQelGaussianKernel : public TQelWindowedSincKernel {
 public:
  const char* ClassName() const override { return "TQelGaussianKernel"; }
  std::string GetName() const override { return "Gaussian"; }
  float Window(float Value) const override;
  std::span<const TKernelProperty> Properties() const override;

  float Sigma() const { return FSigma; }
  void SetSigma(float v) { FSigma = v; }

 private:
  float FSigma = 1.33f;
};

class TQelBlackmanKernel : public TQelWindowedSincKernel {
 public:
  const char* ClassName() const override { return "TQelBlackmanKernel"; }
  std::string GetName() const override { return "Blackman"; }
  float Window(float Value) const override;
};

class TQelHannKernel : public TQelWindowedSincKernel {
 public:
  const char* ClassName() const override { return "TQelHannKernel"; }
  std::string GetName() const override { return "Hann"; }
  float Window(float Value) const override;
};

class TQelHammingKernel : public TQelWindowedSincKernel {
 public:
  const char* ClassName() const override { return "TQelHammingKernel"; }
  std::string GetName() const override { return "Hamming"; }
  float Window(float Value) const override;
};

// k sin(pi x) / sinh(pi k x): no cut-off of its own, the bank's radius of
// Width (not capped) limits it.
class TQELSinshKernel : public TQelKernelBase {
 public:
  const char* ClassName() const override { return "TQELSinshKernel"; }
  std::string GetName() const override { return "Sinh"; }
  float GetWidth() const override { return FWidth; }
  bool GetRange_Check() const override { return true; }
  float Filter(float Value) const override;
  std::span<const TKernelProperty> Properties() const override;

  float Coeff() const { return FCoeff; }
  void SetWidth(float v) { FWidth = v; }
  void SetCoeff(float v) { FCoeff = v; }

 private:
  float FWidth = 3;
  float FCoeff = 0.5f;
};

// A kernel class reference: its name and its constructor.
struct TQelKernelClass {
  const char* ClassName;
  std::unique_ptr<TQelKernelBase> (*Create)();
};

inline constexpr int kKernelCount = 15;
extern const std::array<TQelKernelClass, kKernelCount> KernelClasses;

}  // namespace qel
