#pragma once
// Rectangles and points as the controls' geometry is written. The rectangle
// is the imaging library's (imagery/rect.h): (Left, Top, Right, Bottom) with
// Right and Bottom outside it; a point lies in it when Left <= x < Right and
// Top <= y < Bottom. The painting code keeps "no rectangle" as TRect::Empty(),
// so that hit tests made before the first paint find nothing. What needs Qt
// (points, QRect) is here, beside the rectangle.
//
// Pixel coordinates that come from times are saturated into +-kPixelLimit,
// which leaves room for the few pixels of arithmetic done on them. Integer
// settings (paddings, offsets, thicknesses, widths) may hold any value: the
// layouts add them in 64 bits and saturate the sums the same way
// (PixelSum), so no sum of a layout overflows and every side stays within a
// few times kPixelLimit.
//
// Thread rules: plain values.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <QPoint>
#include <QRect>

#include "imagery/rect.h"

namespace qel {

inline constexpr int kPixelLimit = 1 << 28;

// A double as a pixel: truncated toward zero (round = false) or rounded half
// to even (round = true), saturated into +-kPixelLimit; NaN gives 0.
inline int SaturatePixel(double v, bool round) {
  if (std::isnan(v)) return 0;
  v = round ? std::nearbyint(v) : std::trunc(v);
  if (v > kPixelLimit) return kPixelLimit;
  if (v < -kPixelLimit) return -kPixelLimit;
  return static_cast<int>(v);
}

// A layout sum (taken in 64 bits) as a pixel, saturated into +-kPixelLimit.
constexpr int PixelSum(int64_t v) {
  return v > kPixelLimit ? kPixelLimit : v < -kPixelLimit ? -kPixelLimit : static_cast<int>(v);
}

// Pascal's EnsureRange: below lo gives lo, then above hi gives hi (so hi wins
// when the range is inverted). NaN stays NaN.
template <typename T>
T EnsureRange(T v, T lo, T hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Whether p lies in r: Left <= x < Right and Top <= y < Bottom.
constexpr bool PtInRect(const TRect& r, QPoint p) {
  return r.Left <= p.x() && p.x() < r.Right && r.Top <= p.y() && p.y() < r.Bottom;
}

// The Qt rectangle of the same pixels (Qt's right and bottom are inside),
// cut to +-kPixelLimit: far past any screen, and within Qt's own int
// arithmetic on rectangles.
inline QRect ToQRect(const TRect& r) {
  const int l = PixelSum(r.Left), t = PixelSum(r.Top), rr = PixelSum(r.Right), b = PixelSum(r.Bottom);
  return QRect(l, t, rr - l, b - t);
}
inline TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace qel
