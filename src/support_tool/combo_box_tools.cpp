/*
 * Measures the entries with the box's font and sets the result as the minimum width of the popup
 * view, leaving the box itself alone.
 */
#include "support_tool/combo_box_tools.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>

namespace qel {

namespace {

int ApplyWidth(QComboBox* combo, int w) {
  // The test runs before the scroll bar is added, so a box exactly w wide counts as wide enough.
  if (combo->width() >= w) return 0;
  if (combo->count() > combo->maxVisibleItems())
    w += combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
  combo->view()->setMinimumWidth(w);
  return w;
}

}  // namespace

int WidenDropDown(QComboBox* combo, int extra) {
  if (!combo) return 0;
  const QFontMetrics fm(combo->font());
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
  return ApplyWidth(combo, extra + widest + 16);
}

int WidenDropDownEx(QComboBox* combo) {
  if (!combo) return 0;
  int image_width = 0;
  for (int i = 0; i < combo->count(); ++i) {
    // One icon is enough to decide, as the box has a single icon size for its entries.
    if (!combo->itemIcon(i).isNull()) {
      image_width = combo->iconSize().width();
      break;
    }
  }
  const QFontMetrics fm(combo->font());
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)) + image_width + 16);
  return ApplyWidth(combo, 5 + widest);
}

}  // namespace qel
