#include "support_tool/support_tool_units.h"

#include "controls/controls_units.h"

namespace qel {

const TUnitList& SupportToolUnits() {
  static const TUnitList list = ControlsUnits();
  return list;
}

}  // namespace qel
