/*
 * Defines the three start-up units and lists them in the order start values, CPU record, task
 * pool; only the task pool has a finishing function, and the other two pass null in its place.
 */
#include "common/common_units.h"

namespace qel {

namespace detail {
void StartValuesUnit();     // win_utils.cpp
void StartCpuUnit();        // cpu.cpp
void StartTaskPoolUnit();   // task_pool.cpp
void FinishTaskPoolUnit();  // task_pool.cpp
}  // namespace detail

const TUnit StartValuesUnit{TUnitStep::StartValues, "start values", detail::StartValuesUnit, nullptr};
const TUnit CpuRecordUnit{TUnitStep::CpuRecord, "cpu", detail::StartCpuUnit, nullptr};
const TUnit TaskPoolUnit{TUnitStep::TaskPool, "task pool", detail::StartTaskPoolUnit, detail::FinishTaskPoolUnit};

const TUnitList& CommonUnits() {
  static const TUnitList list{&StartValuesUnit, &CpuRecordUnit, &TaskPoolUnit};
  return list;
}

}  // namespace qel
