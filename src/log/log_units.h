#pragma once
// The start-up unit of the logging framework, after the common library's.
// Its start records the module's state (performance-counter frequency,
// module path, process id, the "en-US" settings), so that nothing of it is
// made for the first time inside a crash handler; its shutdown is
// log_base_shutdown (log/log_module.h): a process that ends without
// stopping its log still writes its footer and final files, and its crash
// logs and crash-list lines go, as after a clean stop.
#include "rtl/units.h"

namespace qel {

extern const TUnit LogUnit;

// The common library's units and the log's.
const TUnitList& LogUnits();

}  // namespace qel
