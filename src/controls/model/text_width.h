#pragma once
// The one measure of a single-line text in the controls: its advance in a
// font, rounded up to whole pixels, so that a box that wide holds the text
// as it is drawn. Hint windows and cursor boxes are sized by it, and the
// painting draws a text whole when it fits its box by the same measure;
// only a text wider than its box ends in an ellipsis. (Whole-pixel advances
// rounded to the nearest pixel can be a fraction narrower than the drawn
// text, which would cut a text off in the box made for it.)
//
// Thread rules: pure functions (fonts on the GUI thread).
#include <cmath>
#include <string_view>

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include "controls/model/geometry.h"
#include "platform/qt_text.h"

namespace qel {

inline int TextWidth(const QFont& font, const QString& text) {
  return SaturatePixel(std::ceil(QFontMetricsF(font).horizontalAdvance(text)), false);
}
inline int TextWidth(const QFont& font, std::string_view utf8) { return TextWidth(font, ToQString(utf8)); }

}  // namespace qel
