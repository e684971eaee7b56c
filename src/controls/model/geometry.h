#pragma once
// Rectangles and points as the controls' geometry is written: a rectangle is
// (Left, Top, Right, Bottom) with Right and Bottom outside it, so its width
// is Right - Left; a point lies in it when Left <= x < Right and
// Top <= y < Bottom. An inverted or emptied rectangle holds nothing.
//
// The painting code keeps "no rectangle" as the empty marker, every side
// -2147483647, so that hit tests made before the first paint find nothing.
//
// Pixel coordinates that come from times are saturated into +-kPixelLimit,
// which leaves room for the few pixels of arithmetic done on them.
//
// Thread rules: plain values.
#include <algorithm>
#include <climits>
#include <cmath>

#include <QPoint>
#include <QRect>

namespace qel {

inline constexpr int kPixelLimit = 1 << 28;
inline constexpr int kEmptySide = -2147483647;

// A double as a pixel: truncated toward zero (round = false) or rounded half
// to even (round = true), saturated into +-kPixelLimit; NaN gives 0.
inline int SaturatePixel(double v, bool round) {
  if (std::isnan(v)) return 0;
  v = round ? std::nearbyint(v) : std::trunc(v);
  if (v > kPixelLimit) return kPixelLimit;
  if (v < -kPixelLimit) return -kPixelLimit;
  return static_cast<int>(v);
}

// Pascal's EnsureRange: below lo gives lo, then above hi gives hi (so hi wins
// when the range is inverted). NaN stays NaN.
template <typename T>
T EnsureRange(T v, T lo, T hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  constexpr TRect() = default;
  constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}

  static constexpr TRect Empty() { return {kEmptySide, kEmptySide, kEmptySide, kEmptySide}; }
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(QPoint p) const { return Left <= p.x() && p.x() < Right && Top <= p.y() && p.y() < Bottom; }
  // Every side moved outward by dx and dy (inward for negative values).
  constexpr TRect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
  constexpr TRect Adjusted(int dl, int dt, int dr, int db) const {
    return {Left + dl, Top + dt, Right + dr, Bottom + db};
  }
  constexpr bool operator==(const TRect&) const = default;
  // Whether r lies wholly inside this rectangle.
  constexpr bool Encloses(const TRect& r) const {
    return r.Left >= Left && r.Top >= Top && r.Right <= Right && r.Bottom <= Bottom;
  }

  // The Qt rectangle of the same pixels (Qt's right and bottom are inside).
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  static TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
};

}  // namespace qel
