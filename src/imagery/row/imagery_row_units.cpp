#include "imagery/row/imagery_row_units.h"

#include "common/common_units.h"

namespace qel {

const TUnitList& ImageryRowUnits() {
  static const TUnitList list = MergeUnits(CommonUnits(), {});
  return list;
}

}  // namespace qel
