/*
 * Binds each row start-up function to a step and a name, then joins these units with the common
 * library's into one list.
 */
#include "imagery/row/imagery_row_units.h"

#include "common/common_units.h"
#include "imagery/row/fill.h"
#include "imagery/row/line_loops.h"

namespace qel {

namespace detail {
void StartLowLevelRoutinesUnit();  // pixel_select.cpp
}  // namespace detail

const TUnit FillRoutineUnit{TUnitStep::FillRoutine, "fill routines", fast_fill::detail::StartFillUnit, nullptr};
const TUnit LowLevelRoutinesUnit{TUnitStep::LowLevelRoutines, "low-level routines", detail::StartLowLevelRoutinesUnit,
                                 nullptr};
const TUnit LineLoopsUnit{TUnitStep::LineLoops, "line loops", StartLineLoops, nullptr};

const TUnitList& ImageryRowUnits() {
  // Built on the first call, so CommonUnits() is not needed during static initialisation; later
  // calls return the same list.
  static const TUnitList list = MergeUnits(CommonUnits(), {&FillRoutineUnit, &LowLevelRoutinesUnit, &LineLoopsUnit});
  return list;
}

}  // namespace qel
