#pragma once
// Widening a drop-down list to its widest entry, so long product names are
// readable in a narrow box. The box itself keeps its width.
// Thread rules: GUI thread only.
class QComboBox;

namespace qel {

// w := extra + the widest entry text on the box's font + 16. When the box is
// at least w wide, nothing changes; otherwise w grows by a scroll bar's width
// when the list holds more entries than it shows at once, and the list gets
// w as its width. Returns the width set, 0 when nothing changed.
int WidenDropDown(QComboBox* combo, int extra);

// The same for a list with images: w := 5 + the widest of (entry text +
// image width + 16), the image width being 0 when no entry has an image.
int WidenDropDownEx(QComboBox* combo);

}  // namespace qel
