/*
 * Builds, measures, copies and draws the hint's graphic for callers that know TQelGraphic only by
 * a forward declaration.
 */
#include "controls/model/hint_picture.h"

#include "imagery_qt/qel_graphic.h"

namespace qel {

// The delete needs the complete type, so the deleter's body stays here and not in the header.
void TQelGraphicDelete::operator()(TQelGraphic* g) const { delete g; }

THintPicture NewHintPicture() { return THintPicture(new TQelGraphic); }

THintPicture HintPictureOf(const QImage& image) {
  THintPicture g = NewHintPicture();
  if (!image.isNull()) g->Picture().Assign(image, PFMT_BGRA32, true);
  return g;
}

QSize HintPictureSize(const TQelGraphic& g) { return g.Empty() ? QSize() : QSize(g.Width(), g.Height()); }

void CopyHintPicture(TQelGraphic& dst, const TQelGraphic* src) {
  if (src == &dst) return;
  if (!src || src->Empty()) {
    dst.clear();
    return;
  }
  src->AssignTo(dst);
}

void DrawHintPicture(QPainter& p, const TQelGraphic& g, QPoint at) {
  g.Draw(p, TRect{at.x(), at.y(), at.x() + g.Width(), at.y() + g.Height()});
}

}  // namespace qel
