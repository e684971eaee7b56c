#pragma once
// TQelPicture: the picture record (imagery/picture_base.h) as an object that
// owns it, with construction from bitmaps, subtitles and raw planes,
// conversion on assignment, and drawing through a QPainter.
//
// Sources and destinations of Assign, AssignTo and Map are the other picture
// holders: our 32-bit bitmap (TBitmap32), a QImage (any format Qt reads) and
// another TQelPicture. Conversions go through the converter registry; a
// pair it cannot convert raises EAssertionFailed "Conversion %s -> %s not
// supported", and Assign from a record raises Exception "Can't find a proper
// color space conversion.".
//
// Drawing: BGRA32, BGR24 and RGB24 pictures are drawn straight from their
// planes through QImage views (no copy), by blend mode: BM_ALPHAIGNORE
// opaque, BM_ALPHAMASTER with main_alpha as opacity, BM_ALPHAOVER with the
// per-pixel alpha of a BGRA32 picture and main_alpha; other blend modes draw
// nothing. Other formats are drawn through a converted BGRA32 picture (or,
// resizing first, a scaled one). A painter that cannot paint is reported to
// the debugger output.
//
// Thread rules: one thread uses a picture at a time; drawing on the GUI
// thread (or the thread that owns the paint device).
#include <cstdint>
#include <memory>

#include <QImage>
#include <QPainter>

#include "imagery/picture_base.h"
#include "imagery/scaler.h"

namespace qel {

class TBitmap32;
struct AVSubtitle;
struct AVSubtitleRect;

class TQelPicture {
 public:
  // An empty picture.
  TQelPicture();
  // Empty, then Assign(Bmp, pix_fmt, with_alpha).
  TQelPicture(const TBitmap32* Bmp, EPixelFormat pix_fmt, bool with_alpha);
  TQelPicture(const QImage& Bmp, EPixelFormat pix_fmt, bool with_alpha);
  // aWidth x aHeight of pix_fmt, with an alpha plane when With_Alpha.
  TQelPicture(int32_t aWidth, int32_t aHeight, EPixelFormat pix_fmt, bool With_Alpha);
  // Composing a subtitle into a given size is not defined: raises the
  // assertion failure "ToDo" (nothing is left allocated).
  TQelPicture(int32_t aWidth, int32_t aHeight, const AVSubtitle& AVS, EPixelFormat pix_fmt);
  // One subtitle rectangle, or a whole subtitle scaled by the factors.
  TQelPicture(const AVSubtitleRect& Rect, EPixelFormat pix_fmt);
  TQelPicture(const AVSubtitle& Sub, EPixelFormat pix_fmt, double Xfactor, double Yfactor);
  // A picture over someone else's planes (four addresses, four line sizes);
  // it owns nothing.
  static std::unique_ptr<TQelPicture> CreateRef(uint8_t* const (&data)[4], const int32_t (&linesize)[4],
                                                int32_t aWidth, int32_t aHeight, EPixelFormat pix_fmt);
  virtual ~TQelPicture();
  TQelPicture(const TQelPicture&) = delete;
  TQelPicture& operator=(const TQelPicture&) = delete;

  TQelPictureBase& picture() { return FPicture; }
  const TQelPictureBase& picture() const { return FPicture; }
  PPixelFormatInformation infos() const { return &FPicture.infos(); }
  TRect BoundsRect() const { return FPicture.Rect(); }
  EPixelFormat pixel_format() const { return FPicture.pixel_format; }
  int32_t width() const { return FPicture.width; }
  int32_t height() const { return FPicture.height; }
  uint8_t main_alpha() const { return FPicture.main_alpha; }
  bool own_buffer() const { return FPicture.own_buffer; }

  // Releases the planes, then allocates (see TQelPictureBase::alloc).
  bool alloc(int32_t w, int32_t h, EPixelFormat pix_fmt, bool Alloc_Alpha = false, bool NoAlign = false);
  // Releases the planes; the record becomes empty.
  void unalloc();
  // The whole picture in a 32-bit colour 0xAARRGGBB.
  void Clear(uint32_t Color);

  // The record copied (the picture takes src's format).
  void Assign(const TQelPictureBase& Src);
  // The record converted to pix_fmt (a copy when it is src's format).
  void Assign(const TQelPictureBase& Src, EPixelFormat pix_fmt);
  // A bitmap, a QImage or another picture in pix_fmt; copy_Alpha asks for
  // an alpha plane. Null sources do nothing. Between pictures of one format
  // only the planes both have are copied.
  void Assign(const TBitmap32* Src, EPixelFormat pix_fmt, bool copy_Alpha);
  void Assign(const QImage& Src, EPixelFormat pix_fmt, bool copy_Alpha);
  void Assign(const TQelPicture* Src, EPixelFormat pix_fmt, bool copy_Alpha);

  // A QImage of the picture (BGR24 as 24-bit, BGRA32 as 32-bit with its
  // alpha ignored, other formats through a BGRA32 copy); a TBitmap32 of the
  // picture in BGRA32.
  void AssignTo(QImage& Dst) const;
  void AssignTo(TBitmap32* Dst) const;

  // Maps a bitmap's pixels (BGRA32, its master alpha and draw mode) or
  // shares another picture's planes (the other keeps them); nothing for null.
  void Map(TBitmap32* Src);
  void Map(const TQelPicture* Src);

  // Draws the picture at (XOrg, YOrg) in its own size, into Dest, or its
  // Src rectangle into Dest (aResizeFirst: scaled to Dest's size before a
  // conversion to BGRA32, rather than converted whole and stretched).
  void RenderTo(QPainter& DC, int32_t XOrg, int32_t YOrg) const;
  void RenderTo(QPainter& DC, const TRect& Dest) const;
  void RenderTo(QPainter& DC, const TRect& Src, const TRect& Dest, bool aResizeFirst) const;

 protected:
  TQelPictureBase FPicture{};

 private:
  void Render(QPainter& DC, const TRect& Src, const TRect& Dest, bool resize_first) const;

  mutable std::unique_ptr<TQelScaler> render_scaler_;  // a cache, kept while the geometry stays
};

}  // namespace qel
