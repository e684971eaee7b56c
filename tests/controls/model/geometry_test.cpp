#include "controls/model/geometry.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// The controls' rectangles are the imaging library's: right and bottom
// outside, where Qt's are inside. Hit tests and the Qt rectangles drawn from
// them must agree on every pixel, also for empty and inverted rectangles.
TEST(Geometry, HitTestsAndQtRectanglesCoverTheSamePixels) {
  const TRect rects[] = {{2, 3, 6, 5}, {-3, -2, 1, 0}, {4, 4, 4, 9}, {5, 5, 2, 7}, {}, TRect::Empty()};
  for (const TRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
    const QRect q = ToQRect(r);
    EXPECT_EQ(q.isEmpty(), r.IsEmpty());
    if (!r.IsEmpty()) {
      EXPECT_EQ(FromQRect(q), r);
    }
    for (int y = -4; y < 10; ++y)
      for (int x = -4; x < 10; ++x)
        EXPECT_EQ(PtInRect(r, QPoint(x, y)), !q.isEmpty() && q.contains(x, y)) << x << "," << y;
  }
  // The "no rectangle" marker holds no point, not even its own corner.
  EXPECT_FALSE(PtInRect(TRect::Empty(), QPoint(kEmptySide, kEmptySide)));
}

// Two empty values: the marker a control starts from, and the all-zero
// rectangle that clipping gives. Both are empty; they are not the same.
TEST(Geometry, TheNoRectangleMarkerAndTheClippedEmptyRectangleDiffer) {
  EXPECT_TRUE(TRect::Empty().IsEmpty());
  EXPECT_EQ(TRect::Empty().Width(), 0);
  EXPECT_TRUE(TRect().IsEmpty());
  EXPECT_NE(TRect::Empty(), TRect());
  EXPECT_EQ(IntersectRect({0, 0, 4, 4}, {5, 0, 9, 4}), TRect());
  EXPECT_EQ(IntersectRect({0, 0, 4, 4}, TRect::Empty()), TRect());
  EXPECT_EQ(IntersectRect({0, 0, 4, 4}, {2, -1, 9, 3}), TRect(2, 0, 4, 3));

  const TRect r(10, 20, 30, 40);
  EXPECT_EQ(r.Inflated(2, -3), TRect(8, 23, 32, 37));
  EXPECT_EQ(r.Adjusted(1, 2, -3, -4), TRect(11, 22, 27, 36));
  EXPECT_TRUE(r.Encloses(r));
  EXPECT_TRUE(r.Encloses({15, 25, 15, 25}));  // an empty rectangle by its sides
  EXPECT_FALSE(r.Encloses(r.Inflated(1, 0)));
  EXPECT_FALSE(r.Encloses(TRect::Empty()));
}

}  // namespace
}  // namespace qel
