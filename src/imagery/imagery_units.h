#pragma once
// The start-up units of the imaging library, in the order of rtl/units.h.
#include "rtl/units.h"

namespace qel {

// The imaging library's units with those of the row routines and the common
// library.
const TUnitList& ImageryUnits();

}  // namespace qel
