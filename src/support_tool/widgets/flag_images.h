#pragma once
// The main window's image list: the five language flags (indexes 0 to 4 in
// the order of the language box) and the "add" image of the Add file button
// (index 5). All images are 16 x 16 pixels, drawn in code (flags 16 x 11,
// centred, on a transparent ground); icons carry a double-size version too.
// Thread rules: GUI thread (pixmaps).
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace qel {

class TFlagImageList {
 public:
  static constexpr int kEnglish = 0;
  static constexpr int kFrench = 1;
  static constexpr int kGerman = 2;
  static constexpr int kSpanish = 3;
  static constexpr int kItalian = 4;
  static constexpr int kAdd = 5;
  static constexpr int kCount = 6;

  static QSize ImageSize() { return {16, 16}; }
  // The image at index drawn at the given device pixel ratio; a null pixmap
  // for an index outside 0 to 5.
  static QPixmap Image(int index, qreal device_pixel_ratio = 1.0);
  static QIcon Icon(int index);
};

}  // namespace qel
