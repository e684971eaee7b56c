/*
 * Clamps the play cursor into the bar's range and tests the mouse against rectangles the layout
 * left.
 */
#include "controls/model/sectionbar_settings.h"

#include <cmath>

#include "common/various_utils.h"
#include "controls/model/sectionbar_model.h"

namespace qel {

void TQelSectionCursor::SetPosition(double v) {
  // NaN equals nothing, so the equality test alone would let it through.
  if (std::isnan(v) || v == position_) return;
  position_ = EnsureRange(v, bar_.Min(), bar_.Max());
  if (OnChange) OnChange();
}

bool TQelSectionCursor::Hovered() const {
  if (!visible_) return false;
  const QPoint m = bar_.Mouse();
  const EMouseDragState d = bar_.MouseDragState();
  if (PtInRect(RectGrab, m) && (d == mdsIdle || d == mdsDragCursor)) return true;
  // Unlike the grab handle, nudges count during any drag.
  return NudgesVisible && (PtInRect(RectLeftNudge, m) || PtInRect(RectRightNudge, m));
}

}  // namespace qel
