/*
 * Turns the model's layout data into QPainter calls. PaintFill chooses the drawing by the fill's
 * kind and hands plain colours to FillRect and a pattern's outline to FrameRect. Empty rectangles
 * draw nothing, and FillRect and FrameRect also skip clNone, so a caller can pass an unset colour
 * to them without testing it.
 */
#include "controls/paint.h"

#include "controls/model/text_width.h"
#include "platform/qt_text.h"

#include <QLinearGradient>

namespace qel {

void FillRect(QPainter& p, const TRect& r, TColor c) {
  if (r.IsEmpty() || c == clNone) return;
  p.fillRect(ToQRect(r), ToQColor(c));
}

void PaintFill(QPainter& p, const TRect& r, const TFill& fill) {
  if (r.IsEmpty()) return;
  const QRect q = ToQRect(r);
  switch (fill.Kind) {
    case TFill::fkNone:
      return;
    case TFill::fkSolid:
      FillRect(p, r, fill.From);
      return;
    case TFill::fkHorGradient:
    case TFill::fkVerGradient: {
      const bool horizontal = fill.Kind == TFill::fkHorGradient;
      // The two end points share one coordinate, so the colour changes along a single axis only.
      QLinearGradient g(QPointF(r.Left, r.Top), horizontal ? QPointF(r.Right, r.Top) : QPointF(r.Left, r.Bottom));
      g.setColorAt(0, ToQColor(fill.From));
      g.setColorAt(1, ToQColor(fill.To));
      p.fillRect(q, g);
      return;
    }
    case TFill::fkPattern:
      // Ground, hatch, then frame, each over the last. With To at clNone the ground is skipped and
      // earlier painting shows between the hatch lines.
      FillRect(p, r, fill.To);
      p.fillRect(q, QBrush(ToQColor(fill.From), fill.Pattern));
      FrameRect(p, r, fill.From);
      return;
  }
}

void FrameRect(QPainter& p, const TRect& r, TColor c) {
  if (r.IsEmpty() || c == clNone) return;
  const QColor q = ToQColor(c);
  p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), q);
  // Right and Bottom lie one past the last pixel: 0..10 by 0..4 gets rows 0 and 3, columns 0 and
  // 9.
  p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), q);
  p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), q);
  p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), q);
}

// Boxes are measured with TextWidth: a text that fits by it is drawn whole
// (an elision against the fractional advance would cut a text that was
// given a box of its own width).
void DrawSingleLine(QPainter& p, const TRect& r, const std::string& text, TColor c, int flags) {
  if (r.IsEmpty() || text.empty()) return;
  const QString whole = ToQString(text);
  const QString shown =
      TextWidth(p.font(), whole) <= r.Width() ? whole : p.fontMetrics().elidedText(whole, Qt::ElideRight, r.Width());
  p.setPen(ToQColor(c));
  p.drawText(ToQRect(r), flags | Qt::AlignTop | Qt::TextSingleLine, shown);
}

Qt::AlignmentFlag ToQtAlignment(TAlignment a) {
  switch (a) {
    case taLeftJustify:
      return Qt::AlignLeft;
    case taRightJustify:
      return Qt::AlignRight;
    default:
      return Qt::AlignHCenter;
  }
}

}  // namespace qel
