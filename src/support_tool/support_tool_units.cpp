/*
 * Merges the unit lists of the controls and web libraries once, on first use.
 */
#include "support_tool/support_tool_units.h"

#include "controls/controls_units.h"
#include "web/web_units.h"

namespace qel {

const TUnitList& SupportToolUnits() {
  static const TUnitList list = MergeUnits(ControlsUnits(), WebUnits());
  return list;
}

}  // namespace qel
