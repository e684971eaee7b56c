/*
 * Builds the shared colour matrices and range tables, and converts single colours with them. The
 * constant full-range RGB-to-YUV matrices are the source of three derived sets:
 * InitConversionMatrices scales them to studio range, inverts them through Invert3x3 and scales
 * the inverses. StartConversionUnit runs that step first, then registers the converter classes and
 * fills the range tables last. The pixel functions only read the matrices, so anything but
 * full-range RGB to YUV needs that start-up to have run.
 */
#include "imagery/convert/color_space.h"

#include <algorithm>
#include <cmath>

#include "imagery/convert/dxva2_to_any.h"
#include "imagery/convert/palette_to_yuv.h"
#include "imagery/convert/rgb_to_rgb.h"
#include "imagery/convert/rgb_to_yuv.h"
#include "imagery/convert/yuv_to_rgb.h"
#include "imagery/convert/yuv_to_yuv.h"

namespace qel {

// BT.601 and BT.709 chroma rows are derived from their luma row: the floats
// nearest to -kr / (2 (1 - kb)) and so on.
#define QEL_CHROMA_ROWS(kr, kg, kb)                                                                       \
  static_cast<float>(-(kr) / (2 * (1 - (kb)))), static_cast<float>(-(kg) / (2 * (1 - (kb)))), 0.5f, 0.5f, \
      static_cast<float>(-(kg) / (2 * (1 - (kr)))), static_cast<float>(-(kb) / (2 * (1 - (kr))))

// Each luma row sums to 1 and each chroma row to 0 or very nearly so, which keeps greys at U = V =
// 0 before 128 is added. For BT.601 the first chroma coefficient is -0.299 / (2 * 0.886) =
// -0.1687.
const float FullRangeRGBToYUV[kYUVStandardCount][9] = {
    {0.299f, 0.587f, 0.114f, QEL_CHROMA_ROWS(0.299, 0.587, 0.114)},
    {0.2126f, 0.7152f, 0.0722f, QEL_CHROMA_ROWS(0.2126, 0.7152, 0.0722)},
    {0.30f, 0.59f, 0.11f, -0.169f, -0.331f, 0.5f, 0.5f, -0.421f, -0.079f},
    {0.299f, 0.587f, 0.114f, -0.169f, -0.331f, 0.5f, 0.5f, -0.419f, -0.0813f},
    {0.212f, 0.701f, 0.087f, -0.116f, -0.384f, 0.5f, 0.5f, -0.445f, -0.055f},
    {0.299f, 0.587f, 0.114f, -0.14713f, -0.28886f, 0.436f, 0.615f, -0.51499f, -0.10001f},
};
#undef QEL_CHROMA_ROWS

float StudioRangeRGBToYUV[kYUVStandardCount][9];
float FullRangeYUVToRGB[kYUVStandardCount][9];
float StudioRangeYUVToRGB[kYUVStandardCount][9];
int32_t BT709ToBT601Fixed[9];

uint8_t FullToStudioY[256];
uint8_t FullToStudioC[256];
uint8_t StudioToFullY[256];
uint8_t StudioToFullC[256];

// Divides the transposed cofactors by the determinant d. r is written while m is still being read,
// so both must not be the same array.
void Invert3x3(const float (&m)[9], float (&r)[9], float Epsilon) {
  const float d =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (d == 0.0f) {
    std::fill(std::begin(r), std::end(r), 0.0f);
    return;
  }
  r[0] = (m[4] * m[8] - m[5] * m[7]) / d;
  r[1] = (m[2] * m[7] - m[1] * m[8]) / d;
  r[2] = (m[1] * m[5] - m[2] * m[4]) / d;
  r[3] = (m[5] * m[6] - m[3] * m[8]) / d;
  r[4] = (m[0] * m[8] - m[2] * m[6]) / d;
  r[5] = (m[2] * m[3] - m[0] * m[5]) / d;
  r[6] = (m[3] * m[7] - m[4] * m[6]) / d;
  r[7] = (m[1] * m[6] - m[0] * m[7]) / d;
  r[8] = (m[0] * m[4] - m[1] * m[3]) / d;
  for (float& v : r) {
    if (std::fabs(v - 1.0f) <= Epsilon)
      v = 1.0f;
    else if (std::fabs(v) <= Epsilon)
      v = 0.0f;
  }
}

void InitConversionMatrices() {
  for (int s = 0; s < kYUVStandardCount; ++s) {
    // Rows are Y, U, V here, so the first three elements take the luma scale and the rest the
    // chroma scale: 0.299 becomes 0.299 * 219 / 255 = 0.2568.
    for (int i = 0; i < 9; ++i)
      StudioRangeRGBToYUV[s][i] = static_cast<float>(double{FullRangeRGBToYUV[s][i]} * (i < 3 ? 219.0 : 224.0) / 255.0);
    Invert3x3(FullRangeRGBToYUV[s], FullRangeYUVToRGB[s], 1e-6f);
    // In the inverse, Y, U and V are columns, so the scale goes by i % 3 instead of by row. A
    // coefficient of 1.402 for V becomes 1.402 * 255 / 224 = 1.596.
    for (int i = 0; i < 9; ++i)
      StudioRangeYUVToRGB[s][i] =
          static_cast<float>(double{FullRangeYUVToRGB[s][i]} * 255.0 / (i % 3 == 0 ? 219.0 : 224.0));
  }
  static constexpr double kBT709ToBT601[9] = {1,           0.09931166, 0.19169955,  0,         0.9898538,
                                              -0.11065251, 0,          -0.07245296, 0.98339784};
  // 1048576 is 2^20, so 0.9898538 is stored as 1037937; a user of the table shifts the sum of
  // products back by 20 bits.
  for (int i = 0; i < 9; ++i) BT709ToBT601Fixed[i] = static_cast<int32_t>(std::nearbyint(kBT709ToBT601[i] * 1048576));
}

namespace {

void InitRangeTables() {
  for (int i = 0; i < 256; ++i) {
    FullToStudioY[i] = static_cast<uint8_t>(static_cast<int>(i * 219.0 / 255.0 + 0.5) + 16);
    // Chroma is truncated toward zero around 128, without the 0.5 that luma gets, so 128 stays 128
    // while 0 gives 16 and 255 gives 239.
    FullToStudioC[i] = static_cast<uint8_t>(static_cast<int>((i - 128) * 224.0 / 255.0) + 128);
    StudioToFullY[i] = i < 16    ? 0
                       : i > 235 ? 255
                                 : static_cast<uint8_t>(static_cast<int>((i - 16) * 255.0 / 219.0 + 0.5));
    // The outer cases also prevent wrap-around in the byte cast: 241 would compute to 128 + 128 =
    // 256 and be stored as 0.
    StudioToFullC[i] = i < 16    ? 0
                       : i > 240 ? 255
                                 : static_cast<uint8_t>(static_cast<int>((i - 128) * 255.0 / 224.0) + 128);
  }
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void RGBToYUVPixel(uint8_t R, uint8_t G, uint8_t B, bool FullScale, uint8_t& Y, uint8_t& U, uint8_t& V) {
  const float* m = FullScale ? FullRangeRGBToYUV[BT601_7_2011] : StudioRangeRGBToYUV[BT601_7_2011];
  // Because the cast truncates toward zero, negative products round differently from positive
  // ones: -37.8 gives -37, while 37.8 gives 38.
  const auto row = [&](int k) {
    return TruncHalf(static_cast<double>(R) * m[k]) + TruncHalf(static_cast<double>(G) * m[k + 1]) +
           TruncHalf(static_cast<double>(B) * m[k + 2]);
  };
  Y = Clamp255((FullScale ? 0 : 16) + row(0));
  U = Clamp255(128 + row(3));
  V = Clamp255(128 + row(6));
}

void YUVToRGBPixel(uint8_t Y, uint8_t U, uint8_t V, bool FullScale, uint8_t& R, uint8_t& G, uint8_t& B) {
  const float* m = FullScale ? FullRangeYUVToRGB[BT601_7_2011] : StudioRangeYUVToRGB[BT601_7_2011];
  // Studio luma below 16 is held at 0, so it counts as black. Y = 235 leaves 219, which the luma
  // coefficient of about 255 / 219 brings back to 255.
  const double y = FullScale ? Y : std::clamp(Y - 16, 0, 255);
  const double u = U - 128, v = V - 128;
  const auto round = [](double x) { return Clamp255(static_cast<int32_t>(std::nearbyint(x))); };
  // R takes nothing from U and B nothing from V: m[1] and m[8] are treated as zero and left out.
  // Unlike in RGBToYUVPixel, the whole sum is rounded once.
  R = round(y * m[0] + v * m[2]);
  G = round(y * m[3] + u * m[4] + v * m[5]);
  B = round(y * m[6] + u * m[7]);
}

namespace detail {

void StartConversionUnit() {
  // Must precede the creation of converters: TPaletteToYUVConverter, for one, copies its matrix in
  // the constructor and would keep zeros.
  InitConversionMatrices();
  // The order decides which class serves a pair that several accept.
  TColorConverters::RegisterConverter(&TYUVToRGBTable::Class);
  TColorConverters::RegisterConverter(&TPaletteToYUVConverter::Class);
  TColorConverters::RegisterConverter(&TRGBToYUVTable::Class);
  TColorConverters::RegisterConverter(&TRGBtoRGBConverter::Class);
  TColorConverters::RegisterConverter(&TYUVtoYUVConverter::Class);
  TColorConverters::RegisterConverter(&TDXVA2ToAnyConverter::Class);
  InitRangeTables();
}

void FinishConversionUnit() { TColorConverters::Free(); }

}  // namespace detail

}  // namespace qel
