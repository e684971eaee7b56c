#pragma once
// TQelGraphic: a graphic around one TQelPicture, registered with Qt as the
// "qel" image format ("QEL Graphic Object", qel_image_plugin.h). It draws
// itself scaled into a rectangle, and reads and writes the picture stream
// (imagery/picture_stream.h). The hint windows of the timeline controls
// carry their picture as one.
//
// Saving converts a picture that is not RGB24 to RGB24 with the Lanczos
// scaler and then holds that copy (a BGRA32 picture stays as it was). When
// no conversion can be made, the stream still gets a record and rows, all
// zero, the line goes to the debugger output, the picture stays as it was,
// and SaveToStream reports false. Loading gives an empty picture for a
// stream of another kind, and an empty picture and an error (LastError, and
// the debugger output) for a damaged or hostile one.
//
// Thread rules: one thread at a time; drawing on the painter's thread.
#include <cstdint>
#include <memory>
#include <string>

#include <QPainter>

#include "imagery/picture_stream.h"
#include "imagery/scaler.h"
#include "imagery_qt/qel_picture.h"
#include "rtl/stream.h"

namespace qel {

class TQelGraphic {
 public:
  TQelGraphic();
  virtual ~TQelGraphic();
  TQelGraphic(const TQelGraphic&) = delete;
  TQelGraphic& operator=(const TQelGraphic&) = delete;

  E_QelGraphicFormat SaveFormat = VGF_BZIP;
  TQelPicture& Picture() { return *FPicture; }
  const TQelPicture& Picture() const { return *FPicture; }

  bool Empty() const { return FPicture->picture().is_empty(); }
  int32_t Width() const { return FPicture->width(); }
  int32_t Height() const { return FPicture->height(); }
  void SetWidth(int32_t v) { SetSize(v, Height()); }
  void SetHeight(int32_t v) { SetSize(Width(), v); }
  // A new size: an empty graphic becomes BGRA32 of that size; a picture is
  // scaled to it (Lanczos) in its own format, keeping its aspect ratio field.
  void SetSize(int32_t AWidth, int32_t AHeight);
  // Src scaled (Lanczos) to AWidth x AHeight in aPixel_format (PFMT_NONE:
  // Src's); an empty Src gives opaque black of that size.
  void AssignResized(const TQelPictureBase& Src, int32_t AWidth, int32_t AHeight,
                     EPixelFormat aPixel_format = PFMT_NONE);
  // Releases the picture; the record becomes empty.
  void clear();

  // Another graphic receives this picture converted to YUV420P (no alpha);
  // a QImage or a bitmap receives it as TQelPicture::AssignTo gives it.
  void AssignTo(TQelGraphic& Dest) const;
  void AssignTo(QImage& Dest) const { FPicture->AssignTo(Dest); }

  // Nothing for an empty picture. Into the picture's own bounds it is drawn
  // by its blend mode; into any other rectangle it is scaled (fast linear)
  // into an opaque BGR24 picture of the rectangle's size rounded up to even,
  // which is stretched into the rectangle.
  void Draw(QPainter& Canvas, const TRect& Rect) const;

  // The picture stream. Both return false on failure, with LastError set.
  bool LoadFromStream(TStream& S);
  bool SaveToStream(TStream& S);
  const std::string& LastError() const { return last_error_; }

 private:
  std::unique_ptr<TQelPicture> FPicture;
  std::unique_ptr<TQelScaler> save_scaler_;  // kept while the geometry stays
  std::string last_error_;
};

}  // namespace qel
