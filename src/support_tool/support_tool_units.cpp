#include "support_tool/support_tool_units.h"

#include "common/common_units.h"

namespace qel {

const TUnitList& SupportToolUnits() {
  static const TUnitList list = CommonUnits();
  return list;
}

}  // namespace qel
