/*
 * Signals first, so directly connected slots finish before the list opens.
 */
#include "support_tool/widgets/drop_down_combo.h"

namespace qel {

void TDropDownComboBox::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

}  // namespace qel
