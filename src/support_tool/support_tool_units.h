#pragma once
// The start-up units of the support tool: every unit of the libraries it is
// built on, in the order of rtl/units.h.
#include "rtl/units.h"

namespace qel {

const TUnitList& SupportToolUnits();

}  // namespace qel
