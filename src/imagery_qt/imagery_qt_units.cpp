#include "imagery_qt/imagery_qt_units.h"

#include "imagery/imagery_units.h"

namespace qel {

const TUnitList& ImageryQtUnits() {
  static const TUnitList list = MergeUnits(ImageryUnits(), {});
  return list;
}

}  // namespace qel
