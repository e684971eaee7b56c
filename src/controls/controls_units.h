#pragma once
// The start-up units of the controls (the hint window's drag cursor), with
// every imaging unit below them.
#include "rtl/units.h"

namespace qel {

const TUnitList& ControlsUnits();

}  // namespace qel
