#pragma once
// What every colour converter shares: the six RGB/YUV matrices and the
// tables derived from them at start-up, the full/studio range lookup tables,
// one-colour conversions, and the conversion unit that registers the
// converter classes.
//
// Matrices are 3x3, row-major, 32-bit floats. RGB to YUV: rows Y, U, V,
// columns R, G, B, for R, G, B and Y in 0..255 and U, V centred on 0 (128 is
// added when stored). YUV to RGB: rows R, G, B, columns Y, U, V. Studio range
// is Y 16..235 and U, V 16..240.
//
// Thread rules: the tables are filled by the conversion unit's start-up
// before other threads run and only read afterwards.
#include <cstdint>

#include "imagery/convert/color_converters.h"

namespace qel {

using TMatrix3x3 = float[9];

// The constant full-range RGB-to-YUV matrices, indexed by TYUVStandard.
extern const float FullRangeRGBToYUV[kYUVStandardCount][9];
// Derived by InitConversionMatrices.
extern float StudioRangeRGBToYUV[kYUVStandardCount][9];
extern float FullRangeYUVToRGB[kYUVStandardCount][9];
extern float StudioRangeYUVToRGB[kYUVStandardCount][9];
// BT.709 to BT.601 on (Y, U - 128, V - 128) in 20-bit fixed point.
extern int32_t BT709ToBT601Fixed[9];

// Range lookup tables, indexed by the input sample.
extern uint8_t FullToStudioY[256];
extern uint8_t FullToStudioC[256];
extern uint8_t StudioToFullY[256];
extern uint8_t StudioToFullC[256];

// The inverse of m in 32-bit floats; nine zeros when the determinant is 0.
// Elements within Epsilon of 1 become 1, else within Epsilon of 0 become 0,
// so that the inverses' zero coefficients are exact.
void Invert3x3(const float (&m)[9], float (&r)[9], float Epsilon);
void InitConversionMatrices();

// One colour through the BT601_7_2011 matrices, as the picture fills use it.
// RGB to YUV rounds each product on its own (toward zero after adding 0.5).
void RGBToYUVPixel(uint8_t R, uint8_t G, uint8_t B, bool FullScale, uint8_t& Y, uint8_t& U, uint8_t& V);
void YUVToRGBPixel(uint8_t Y, uint8_t U, uint8_t V, bool FullScale, uint8_t& R, uint8_t& G, uint8_t& B);

// truncate(x + 0.5) toward zero: the rounding the table builders use.
inline int32_t TruncHalf(double x) { return static_cast<int32_t>(x + 0.5); }

namespace detail {
void StartConversionUnit();   // color_space.cpp: matrices, registration, range tables
void FinishConversionUnit();  // frees the registry
}  // namespace detail

}  // namespace qel
