#include "imagery/imagery_units.h"

#include "imagery/row/imagery_row_units.h"

namespace qel {

const TUnitList& ImageryUnits() {
  static const TUnitList list = MergeUnits(ImageryRowUnits(), {});
  return list;
}

}  // namespace qel
