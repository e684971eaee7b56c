#pragma once
// The hint's picture, a TQelGraphic (imagery_qt/qel_graphic.h), as the
// controls reach it. The imaging library has a rectangle type of its own by
// the same name as the controls' (geometry.h), and the two cannot meet in one
// translation unit, so the controls hold the graphic through this header and
// ask it for the few things they need; hint_picture.cpp alone sees both the
// graphic and these declarations.
//
// Thread rules: the GUI thread, as the hint.
#include <memory>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>

namespace qel {

class TQelGraphic;

struct TQelGraphicDelete {
  void operator()(TQelGraphic* g) const;
};
using THintPicture = std::unique_ptr<TQelGraphic, TQelGraphicDelete>;

// A new, empty graphic.
THintPicture NewHintPicture();
// A graphic holding the image (BGRA32 with its alpha); empty for a null one.
THintPicture HintPictureOf(const QImage& image);
// The picture's size; empty for an empty picture.
QSize HintPictureSize(const TQelGraphic& g);
// dst receives src as a graphic assigns itself to another; a null or empty
// src leaves dst empty.
void CopyHintPicture(TQelGraphic& dst, const TQelGraphic* src);
// Draws the picture at its own size with its top-left corner at `at`.
void DrawHintPicture(QPainter& p, const TQelGraphic& g, QPoint at);

}  // namespace qel
