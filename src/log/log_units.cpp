/*
 * Defines the log's start-up unit and the merged list that holds it. The start function calls the
 * getters for their first-call work alone and drops the results.
 */
#include "log/log_units.h"

#include "common/common_units.h"
#include "log/log_module.h"

namespace qel {

namespace {

void StartLogUnit() {
  (void)log_performance_frequency();
  (void)log_module_path();
  (void)log_module_name();
  (void)log_executable_path();
  (void)log_module_is_library();
  (void)log_process_id();
  (void)log_format_settings_en_us();
}

}  // namespace

const TUnit LogUnit{TUnitStep::Log, "log.base", StartLogUnit, log_base_shutdown};

const TUnitList& LogUnits() {
  // Built on the first call, then shared by reference.
  static const TUnitList list = MergeUnits(CommonUnits(), {&LogUnit});
  return list;
}

}  // namespace qel
