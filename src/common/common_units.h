#pragma once
// The start-up units of the common library: the values recorded at start-up
// (win_utils.h), the CPU record, then the CPU sets and the process-wide task
// pool. See rtl/units.h for the order and the rules.
#include "rtl/units.h"

namespace qel {

extern const TUnit StartValuesUnit;
extern const TUnit CpuRecordUnit;
extern const TUnit TaskPoolUnit;

// The library's units (it builds on no library with units of its own).
const TUnitList& CommonUnits();

}  // namespace qel
