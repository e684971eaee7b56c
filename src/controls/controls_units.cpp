#include "controls/controls_units.h"

#include "imagery_qt/imagery_qt_units.h"

namespace qel {

const TUnitList& ControlsUnits() {
  static const TUnitList list = MergeUnits(ImageryQtUnits(), {});
  return list;
}

}  // namespace qel
