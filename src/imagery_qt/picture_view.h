#pragma once
// QImage views of pictures: a QImage over a picture's own plane 0, without
// copying, for the formats whose bytes Qt reads as they are: PFMT_BGRA32
// (Format_ARGB32, or Format_RGB32 when its alpha is to be ignored),
// PFMT_BGR24 (Format_BGR888) and PFMT_RGB24 (Format_RGB888). The view's bits
// are the picture's; it is valid while the picture's planes are.
//
// Thread rules: as for the picture it views.
#include <QImage>

#include "imagery/picture_base.h"

namespace qel {

// The Qt format of a view of pic, or Format_Invalid when pic's format has
// none. with_alpha: a BGRA32 view with its alpha (else alpha ignored).
QImage::Format PictureViewFormat(const TQelPictureBase& pic, bool with_alpha);

// A read-only view (writing through it would make Qt copy the bits); a null
// image for an empty picture, a format without a view, or a record whose
// plane does not hold its picture (TQelPictureBase::fits).
QImage PictureView(const TQelPictureBase& pic, bool with_alpha);
// A view whose writes (a QPainter on it) land in the picture's plane.
QImage WritablePictureView(TQelPictureBase& pic, bool with_alpha);

}  // namespace qel
