#pragma once
// The start-up units of the row routines: each picks its routine table from
// ActiveCpuFeatures() (common/cpu_features.h). See rtl/units.h for the order.
#include "rtl/units.h"

namespace qel {

// Sets the routine variables of imagery/row/pixel_routines.h.
extern const TUnit LowLevelRoutinesUnit;
extern const TUnit FillRoutineUnit;  // fill.h: the fill routines and their threshold

// The row library's units with those of the common library.
const TUnitList& ImageryRowUnits();

}  // namespace qel
