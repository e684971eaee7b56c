#include "controls/controls_units.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "controls/cursors.h"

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
  EXPECT_EQ(ScreenCursor(crDragCopy), cursor);
  EXPECT_EQ(ScreenCursor(-1), nullptr);
}

}  // namespace
}  // namespace qel
