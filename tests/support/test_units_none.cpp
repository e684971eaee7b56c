// The units of a test executable whose library starts none (the run time):
// nothing to start, and no routines to select by processor.
#include "support/test_env.h"

namespace qel::test {

TUnitList test_units() { return {}; }

bool apply_cpu_feature_mask(const char*) { return true; }

}  // namespace qel::test
