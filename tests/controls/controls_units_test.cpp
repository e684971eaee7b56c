/*
 * Checks that the hint unit has started and filed its cursor, and that a picture fill gives a
 * system colour the same RGB as ColorToRGB.
 */
#include "controls/controls_units.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "controls/cursors.h"
#include "controls/model/colors.h"
#include "imagery/picture_base.h"

namespace qel {
namespace {

TEST(ControlsUnits, TheHintUnitFilesTheDragCopyCursorAfterTheImagingUnits) {
  const TUnitList& units = ControlsUnits();
  const auto hint =
      std::find_if(units.begin(), units.end(), [](const TUnit* u) { return u->Step == TUnitStep::HintCursor; });
  ASSERT_NE(hint, units.end());
  EXPECT_TRUE(UnitStarted(**hint));
  for (const TUnit* u : units) EXPECT_LE(static_cast<int>(u->Step), static_cast<int>(TUnitStep::HintCursor));
  const QCursor* cursor = ScreenCursor(crDragCopy);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->shape(), Qt::DragCopyCursor);
  // A second lookup must give the same pointer, not a new cursor.
  EXPECT_EQ(ScreenCursor(crDragCopy), cursor);
  EXPECT_EQ(ScreenCursor(-1), nullptr);
}

TEST(ControlsUnits, PictureFillsResolveSystemColoursThroughTheApplicationsPalette) {
  TQelPictureBase pic{};
  ASSERT_TRUE(pic.alloc(2, 2, PFMT_RGB24));
  pic.FillColor(clInfoBk, 255);
  // Red is in the low byte and blue in bits 16 to 23, so the shifts by 16, 8 and 0 give blue,
  // green, red.
  const TColor want = ColorToRGB(clInfoBk);
  EXPECT_EQ(pic.pixel_bgra(1, 1), (TBGRA{static_cast<uint8_t>(want >> 16), static_cast<uint8_t>(want >> 8),
                                         static_cast<uint8_t>(want), 255}));
  pic.free();
}

}  // namespace
}  // namespace qel
