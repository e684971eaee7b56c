#pragma once
// Painting the controls' layouts with QPainter: fills (solid, two-colour
// gradients, hatch patterns over a background) and the single-line texts of
// the controls, which start at their box's top and end in an ellipsis when
// they do not fit.
//
// Thread rules: whatever the painter's device allows (widgets: GUI thread).
#include <string>

#include <QPainter>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"
#include "controls/model/trackbar_model.h"

namespace qel {

void FillRect(QPainter& p, const TRect& r, TColor c);
void PaintFill(QPainter& p, const TRect& r, const TFill& fill);
// A 1-pixel frame on the rectangle's edge pixels.
void FrameRect(QPainter& p, const TRect& r, TColor c);
// text in r with the painter's font, in c; flags: Qt::AlignLeft,
// Qt::AlignRight or Qt::AlignHCenter. Whole when it fits by TextWidth
// (controls/model/text_width.h), else cut with an ellipsis.
void DrawSingleLine(QPainter& p, const TRect& r, const std::string& text, TColor c, int flags);
Qt::AlignmentFlag ToQtAlignment(TAlignment a);

}  // namespace qel
