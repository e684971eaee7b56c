#include "imagery/row/imagery_row_units.h"

#include "common/common_units.h"
#include "imagery/row/line_loops.h"

namespace qel {

const TUnit LineLoopsUnit{TUnitStep::LineLoops, "line loops", StartLineLoops, nullptr};

const TUnitList& ImageryRowUnits() {
  static const TUnitList list = MergeUnits(CommonUnits(), {&LineLoopsUnit});
  return list;
}

}  // namespace qel
