#pragma once
// The scaler table, one row per EScaler value in value order:
//   X(enumerator, Name, Description, Id, Library, Fallback)
// Id is the kernel index (KernelClasses) for built-in rows, the Intel IPP
// interpolation code for the maker's library and libswscale's scaling flag
// for libswscale. Fallback is the built-in scaler used when the row's library
// is not loaded. The texts are shown to users as they stand; rows 17 and 18
// share their Name.
// clang-format off
#define QEL_SCALERS(X) \
  X(SCALER_QEL_BOX, "Box (QEL)", "Box (QEL)", 0, SCALER_LIB_BUILTIN, SCALER_QEL_BOX) \
  X(SCALER_QEL_FASTBOX, "Fast Box (QEL)", "Fast Box (QEL)", 1, SCALER_LIB_BUILTIN, SCALER_QEL_FASTBOX) \
  X(SCALER_QEL_LINEAR, "Linear (QEL)", "Linear (QEL)", 2, SCALER_LIB_BUILTIN, SCALER_QEL_LINEAR) \
  X(SCALER_QEL_FASTLINEAR, "Fast linear (QEL)", "Fast linear (QEL)", 3, SCALER_LIB_BUILTIN, SCALER_QEL_FASTLINEAR) \
  X(SCALER_QEL_COSINE, "Cosine (QEL)", "Cosine (QEL)", 4, SCALER_LIB_BUILTIN, SCALER_QEL_COSINE) \
  X(SCALER_QEL_SPLINE, "Spline (QEL)", "Spline (QEL)", 5, SCALER_LIB_BUILTIN, SCALER_QEL_SPLINE) \
  X(SCALER_QEL_MITCHELL, "Mitchell (QEL)", "Mitchell (QEL)", 6, SCALER_LIB_BUILTIN, SCALER_QEL_MITCHELL) \
  X(SCALER_QEL_CUBIC, "Cubic (QEL)", "Cubic (QEL)", 7, SCALER_LIB_BUILTIN, SCALER_QEL_CUBIC) \
  X(SCALER_QEL_HERMITE, "Hermite (QEL)", "Hermite (QEL)", 8, SCALER_LIB_BUILTIN, SCALER_QEL_HERMITE) \
  X(SCALER_QEL_LANCZOS, "Lanczos (QEL)", "Windowed sinc Lanczos (QEL)", 9, SCALER_LIB_BUILTIN, SCALER_QEL_LANCZOS) \
  X(SCALER_QEL_GAUSSIAN, "Gaussian (QEL)", "Windowed sinc Gaussian (QEL)", 10, SCALER_LIB_BUILTIN, SCALER_QEL_GAUSSIAN) \
  X(SCALER_QEL_BLACKMAN, "Blackman (QEL)", "Windowed sinc Blackman (QEL)", 11, SCALER_LIB_BUILTIN, SCALER_QEL_BLACKMAN) \
  X(SCALER_QEL_HANN, "Hann (QEL)", "Windowed sinc Hann (QEL)", 12, SCALER_LIB_BUILTIN, SCALER_QEL_HANN) \
  X(SCALER_QEL_HAMMING, "Hamming (QEL)", "Windowed sinc Hamming (QEL)", 13, SCALER_LIB_BUILTIN, SCALER_QEL_HAMMING) \
  X(SCALER_QEL_SINSH, "SinSh (QEL)", "Hyperbolic sine (QEL)", 14, SCALER_LIB_BUILTIN, SCALER_QEL_SINSH) \
  X(SCALER_IPP_NN, "Nearest Neighbour (IPP)", "Nearest Neighbour (Intel Performance Primitives)", 1, SCALER_LIB_QEL, SCALER_QEL_FASTBOX) \
  X(SCALER_IPP_LINEAR, "Linear (IPP)", "Linear (Intel Performance Primitives)", 2, SCALER_LIB_QEL, SCALER_QEL_FASTLINEAR) \
  X(SCALER_IPP_CUBIC, "Cubic (IPP)", "Cubic (Intel Performance Primitives)", 4, SCALER_LIB_QEL, SCALER_QEL_CUBIC) \
  X(SCALER_IPP_BSPLINE, "Cubic (IPP)", "Cubic 2 parameters (B=1, C=0) (Intel Performance Primitives)", 5, SCALER_LIB_QEL, SCALER_QEL_SPLINE) \
  X(SCALER_IPP_CATMULLROM, "Catmullrom (IPP)", "Catmullrom (cubic) 2 parameters (B=0, C=1/2) (Intel Performance Primitives)", 6, SCALER_LIB_QEL, SCALER_QEL_MITCHELL) \
  X(SCALER_IPP_B05C03, "Cubic B05 C03 (IPP)", "Cubic 2 parameters (B=1/2, C=3/10) (Intel Performance Primitives)", 7, SCALER_LIB_QEL, SCALER_QEL_HERMITE) \
  X(SCALER_IPP_SUPER, "Super (IPP)", "Super downsampler (Intel Performance Primitives)", 8, SCALER_LIB_QEL, SCALER_QEL_LANCZOS) \
  X(SCALER_IPP_LANCZOS, "Lanczos (IPP)", "Lanczos (Intel Performance Primitives)", 16, SCALER_LIB_QEL, SCALER_QEL_LANCZOS) \
  X(SCALER_SWS_FAST_BILINEAR, "Fast bilinear (SWS)", "Fast bilinear (GNU Libswscale)", 1, SCALER_LIB_SWS, SCALER_QEL_FASTLINEAR) \
  X(SCALER_SWS_BILINEAR, "Bilinear (SWS)", "Bilinear (GNU Libswscale)", 2, SCALER_LIB_SWS, SCALER_QEL_LINEAR) \
  X(SCALER_SWS_BICUBIC, "Bicubic (SWS)", "Bicubic (GNU Libswscale)", 4, SCALER_LIB_SWS, SCALER_QEL_CUBIC) \
  X(SCALER_SWS_X, "Experimental (SWS)", "Experimental (GNU Libswscale)", 8, SCALER_LIB_SWS, SCALER_QEL_COSINE) \
  X(SCALER_SWS_POINT, "Point (SWS)", "Point (GNU Libswscale)", 16, SCALER_LIB_SWS, SCALER_QEL_FASTBOX) \
  X(SCALER_SWS_AREA, "Area (SWS)", "Area (GNU Libswscale)", 32, SCALER_LIB_SWS, SCALER_QEL_BOX) \
  X(SCALER_SWS_BICUBLIN, "Bicublin (SWS)", "Bicubic Y, Bilinear UV (GNU Libswscale)", 64, SCALER_LIB_SWS, SCALER_QEL_LINEAR) \
  X(SCALER_SWS_GAUSS, "Gaussian (SWS)", "Gaussian (GNU Libswscale)", 128, SCALER_LIB_SWS, SCALER_QEL_GAUSSIAN) \
  X(SCALER_SWS_SINC, "Sinc (SWS)", "Sinc (GNU Libswscale)", 256, SCALER_LIB_SWS, SCALER_QEL_BLACKMAN) \
  X(SCALER_SWS_LANCZOS, "Lanczos (SWS)", "Lanczos (GNU Libswscale)", 512, SCALER_LIB_SWS, SCALER_QEL_LANCZOS) \
  X(SCALER_SWS_SPLINE, "Spline (SWS)", "Spline (GNU Libswscale)", 1024, SCALER_LIB_SWS, SCALER_QEL_SPLINE)
// clang-format on
