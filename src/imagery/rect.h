#pragma once
// A rectangle of pixels: Left and Top inclusive, Right and Bottom exclusive,
// so its width is Right - Left. An inverted or emptied rectangle holds
// nothing (IsEmpty). The one rectangle type of the imaging library and of the
// controls built on it; the Qt conversions and point tests of the controls
// are free functions of theirs (controls/model/geometry.h), since this
// library knows no Qt.
//
// Widths, heights and moved sides saturate at the int32 range rather than
// wrap, so that rectangles built from arbitrary settings stay defined.
//
// Two empty values are in use: the all-zero rectangle, which IntersectRect
// gives when two rectangles do not meet and which a default rectangle is,
// and Empty(), every side kEmptySide, the controls' "no rectangle yet"
// marker, so that hit tests made before the first paint find nothing. Both
// are IsEmpty; they compare unequal.
//
// Thread rules: a plain value.
#include <algorithm>
#include <cstdint>

namespace qel {

inline constexpr int32_t kEmptySide = -2147483647;

constexpr int32_t SaturateToInt32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr TRect() = default;
  constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}

  static constexpr TRect Empty() { return {kEmptySide, kEmptySide, kEmptySide, kEmptySide}; }
  constexpr int32_t Width() const { return SaturateToInt32(int64_t{Right} - Left); }
  constexpr int32_t Height() const { return SaturateToInt32(int64_t{Bottom} - Top); }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Every side moved outward by dx and dy (inward for negative values).
  constexpr TRect Inflated(int32_t dx, int32_t dy) const {
    return {SaturateToInt32(int64_t{Left} - dx), SaturateToInt32(int64_t{Top} - dy),
            SaturateToInt32(int64_t{Right} + dx), SaturateToInt32(int64_t{Bottom} + dy)};
  }
  constexpr TRect Adjusted(int32_t dl, int32_t dt, int32_t dr, int32_t db) const {
    return {SaturateToInt32(int64_t{Left} + dl), SaturateToInt32(int64_t{Top} + dt),
            SaturateToInt32(int64_t{Right} + dr), SaturateToInt32(int64_t{Bottom} + db)};
  }
  // Whether r lies wholly inside this rectangle (sides compared, so also for
  // an empty r).
  constexpr bool Encloses(const TRect& r) const {
    return r.Left >= Left && r.Top >= Top && r.Right <= Right && r.Bottom <= Bottom;
  }
  constexpr bool operator==(const TRect&) const = default;
};

// The part of a inside b; an empty rectangle (all zero) when they do not meet.
constexpr TRect IntersectRect(const TRect& a, const TRect& b) {
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  return r.IsEmpty() ? TRect{} : r;
}

}  // namespace qel
