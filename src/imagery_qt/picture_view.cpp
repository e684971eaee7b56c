#include "imagery_qt/picture_view.h"

namespace qel {

QImage::Format PictureViewFormat(const TQelPictureBase& pic, bool with_alpha) {
  switch (pic.pixel_format) {
    case PFMT_BGRA32:
      return with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    case PFMT_BGR24:
      return QImage::Format_BGR888;
    case PFMT_RGB24:
      return QImage::Format_RGB888;
    default:
      return QImage::Format_Invalid;
  }
}

QImage PictureView(const TQelPictureBase& pic, bool with_alpha) {
  const QImage::Format f = PictureViewFormat(pic, with_alpha);
  // Qt reads width x height pixels by the line size: a record whose plane
  // does not hold them gets no view.
  if (f == QImage::Format_Invalid || pic.is_empty() || !pic.fits()) return {};
  return QImage(static_cast<const uchar*>(pic.data[0]), pic.width, pic.height, pic.linesize[0], f);
}

QImage WritablePictureView(TQelPictureBase& pic, bool with_alpha) {
  const QImage::Format f = PictureViewFormat(pic, with_alpha);
  if (f == QImage::Format_Invalid || pic.is_empty() || !pic.fits()) return {};
  return QImage(static_cast<uchar*>(pic.data[0]), pic.width, pic.height, pic.linesize[0], f);
}

}  // namespace qel
