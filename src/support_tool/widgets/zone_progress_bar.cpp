/*
 * Maps 64-bit amounts onto a fixed integer range, recomputing the value after either amount
 * changes.
 */
#include "support_tool/widgets/zone_progress_bar.h"

#include <algorithm>

namespace qel {

TZoneProgressBar::TZoneProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, kSteps);
  setTextVisible(false);
  Sync();
}

void TZoneProgressBar::SetMax(int64_t max) {
  max_ = max;
  Sync();
}

void TZoneProgressBar::SetFirstZoneRight(int64_t right) {
  first_zone_right_ = right;
  Sync();
}

// 500 of 2000 gives 0.25 and so step 250. A maximum of zero or less shows an empty bar.
void TZoneProgressBar::Sync() {
  double ratio = max_ > 0 ? static_cast<double>(first_zone_right_) / static_cast<double>(max_) : 0;
  ratio = std::clamp(ratio, 0.0, 1.0);
  setValue(static_cast<int>(ratio * kSteps + 0.5));
}

}  // namespace qel
