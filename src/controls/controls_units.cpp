#include "controls/controls_units.h"

#include <memory>

#include <QGuiApplication>

#include "controls/cursors.h"
#include "controls/model/colors.h"
#include "imagery/picture_base.h"
#include "imagery_qt/imagery_qt_units.h"

namespace qel {

namespace {

struct TDragCopy {
  bool filed = false;
  std::unique_ptr<QCursor> cursor;
};

TDragCopy& DragCopy() {
  static TDragCopy drag_copy;
  return drag_copy;
}

// The platform's drag-copy shape stands in for a cursor resource of the
// program's own: it carries none. The controls' unit also lends the picture
// fills its palette for the system colours.
void HintCursorStartup() {
  DragCopy().filed = true;
  SetSystemColorResolver(ColorToRGB);
}

void HintCursorShutdown() {
  SetSystemColorResolver(nullptr);
  DragCopy().filed = false;
  DragCopy().cursor.reset();
}

const TUnit kHintCursor{TUnitStep::HintCursor, "qel.hintData", HintCursorStartup, HintCursorShutdown};

}  // namespace

const QCursor* ScreenCursor(int index) {
  TDragCopy& d = DragCopy();
  if (index != crDragCopy || !d.filed || !QGuiApplication::instance()) return nullptr;
  if (!d.cursor) d.cursor = std::make_unique<QCursor>(Qt::DragCopyCursor);
  return d.cursor.get();
}

const TUnitList& ControlsUnits() {
  static const TUnitList list = MergeUnits(ImageryQtUnits(), {&kHintCursor});
  return list;
}

}  // namespace qel
