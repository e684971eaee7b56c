/*
 * Fills a picture from bitmaps, images, subtitles or other pictures, gives it back as an image or
 * bitmap, and paints it. Assignments copy rows when the layouts match and otherwise go through a
 * converter of the registry; the Map methods and CreateRef only borrow planes. Painting ends in
 * DrawView, which needs a format Qt can view, so Render first turns other formats into a temporary
 * BGRA32 picture. Plane records do not free themselves, so code that may raise while holding one
 * has to release it.
 */
#include "imagery_qt/qel_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_subtitle.h"
#include "imagery/bitmap32.h"
#include "imagery/convert/color_converters.h"
#include "imagery_qt/picture_view.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace qel {

namespace {

constexpr const char* kUnit = "U_QelPicture";

[[noreturn]] void NoConversion(const char* from, EPixelFormat to) {
  throw EAssertionFailed(Format("Conversion %s -> %s not supported", from, PixelFormatName(to)), kUnit, __LINE__);
}

// The byte count is cut to the shorter of the two lines, so neither row is overrun: a request for
// 400 bytes between lines of 384 and 416 copies 384. Line sizes may be negative; the row pointers
// then walk backwards from d and s.
void CopyRows(uint8_t* d, int64_t dls, const uint8_t* s, int64_t sls, int64_t bytes, int32_t rows) {
  bytes = std::min({bytes, std::abs(dls), std::abs(sls)});
  if (!d || !s || bytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) std::memcpy(d + y * dls, s + y * sls, static_cast<size_t>(bytes));
}

// Converts src into dst (allocated) with a converter of the registry; raises
// with from's text when there is none.
void ConvertInto(const TQelPictureBase& src, TQelPictureBase& dst, int32_t lines, const char* from) {
  const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(src.pixel_format, dst.pixel_format);
  if (!cc || !cc->Ready()) NoConversion(from, dst.pixel_format);
  cc->Convert(src, dst, 0, lines);
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Whether a picture holds alpha of its own: an alpha plane or an alpha
// component.
bool CarriesAlpha(const TQelPictureBase& pic) { return pic.has_alpha() || pic.infos().cpos[3] != 255; }

// Draws src of a picture with a view into dest by its blend mode.
void DrawView(QPainter& DC, const TQelPictureBase& pic, const TRect& src, const TRect& dest) {
  bool with_alpha = false;
  qreal opacity = 1;
  switch (pic.blend_mode) {
    case BM_ALPHAIGNORE:
      break;
    // Pixel alpha and constant opacity work together here: the case falls through, so a BGRA32
    // picture with main_alpha 128 is drawn with its own alpha times 128 / 255, about 0.5. Other
    // formats get the constant opacity alone.
    case BM_ALPHAOVER:
      with_alpha = pic.pixel_format == PFMT_BGRA32;
      [[fallthrough]];
    case BM_ALPHAMASTER:
      opacity = pic.main_alpha / 255.0;
      break;
    default:
      return;  // not drawn
  }
  const QImage view = PictureView(pic, with_alpha);
  if (view.isNull()) return;
  // The caller's opacity and composition mode come back with restore().
  DC.save();
  DC.setOpacity(opacity);
  DC.setCompositionMode(QPainter::CompositionMode_SourceOver);
  DC.drawImage(ToQRect(dest), view, ToQRect(src));
  DC.restore();
}

// A constructor that raises runs no destructor: the planes it made go first.
template <typename F>
void ReleasingOnRaise(TQelPictureBase& pic, F&& make) {
  try {
    make();
  } catch (...) {
    pic.free(true);
    throw;
  }
}

}  // namespace

TQelPicture::TQelPicture() = default;

TQelPicture::TQelPicture(const TBitmap32* Bmp, EPixelFormat pix_fmt, bool with_alpha) {
  ReleasingOnRaise(FPicture, [&] { Assign(Bmp, pix_fmt, with_alpha); });
}

TQelPicture::TQelPicture(const QImage& Bmp, EPixelFormat pix_fmt, bool with_alpha) {
  ReleasingOnRaise(FPicture, [&] { Assign(Bmp, pix_fmt, with_alpha); });
}

TQelPicture::TQelPicture(int32_t aWidth, int32_t aHeight, EPixelFormat pix_fmt, bool With_Alpha) {
  // A failed allocation is not reported here; callers look at is_empty(), as TQelGraphic::Draw
  // does.
  FPicture.alloc(aWidth, aHeight, pix_fmt, With_Alpha, false);
}

TQelPicture::TQelPicture(int32_t aWidth, int32_t aHeight, const AVSubtitle&, EPixelFormat pix_fmt) {
  FPicture.alloc(aWidth, aHeight, pix_fmt, true, false);
  FPicture.free(true);  // a constructor that raises must not leave the planes behind
  throw EAssertionFailed("ToDo", kUnit, __LINE__);
}

TQelPicture::TQelPicture(const AVSubtitleRect& Rect, EPixelFormat pix_fmt) {
  ReleasingOnRaise(FPicture, [&] { FPicture.AssignAvSubtitleRect(&Rect, pix_fmt); });
}

TQelPicture::TQelPicture(const AVSubtitle& Sub, EPixelFormat pix_fmt, double Xfactor, double Yfactor) {
  TRect out;
  ReleasingOnRaise(FPicture, [&] { FPicture.Assign(Sub, pix_fmt, Xfactor, Yfactor, out); });
}

std::unique_ptr<TQelPicture> TQelPicture::CreateRef(uint8_t* const (&data)[4], const int32_t (&linesize)[4],
                                                    int32_t aWidth, int32_t aHeight, EPixelFormat pix_fmt) {
  auto p = std::make_unique<TQelPicture>();
  for (int i = 0; i < 4; ++i) {
    p->FPicture.data[i] = data[i];
    p->FPicture.linesize[i] = linesize[i];
  }
  p->FPicture.width = aWidth;
  p->FPicture.height = aHeight;
  p->FPicture.pixel_format = pix_fmt;
  // The planes stay the caller's, who must keep them alive as long as the returned picture is
  // used.
  p->FPicture.own_buffer = false;
  return p;
}

TQelPicture::~TQelPicture() { unalloc(); }

bool TQelPicture::alloc(int32_t w, int32_t h, EPixelFormat pix_fmt, bool Alloc_Alpha, bool NoAlign) {
  // The old planes go before the new ones are made, so a failed allocation does not bring the old
  // picture back. A source that shares these planes has to be copied beforehand.
  FPicture.free(true);
  return FPicture.alloc(w, h, pix_fmt, Alloc_Alpha, NoAlign);
}

void TQelPicture::unalloc() { FPicture.free(true); }

void TQelPicture::Clear(uint32_t Color) { FPicture.FillColor32(Color); }

void TQelPicture::Assign(const TQelPictureBase& Src) {
  if (&Src != &FPicture) FPicture.copy(Src);
}

void TQelPicture::Assign(const TQelPictureBase& Src, EPixelFormat pix_fmt) {
  if (&Src == &FPicture) return;
  if (pix_fmt == Src.pixel_format || pix_fmt == PFMT_NONE) {
    FPicture.copy(Src);
    return;
  }
  // The converter and the source are checked before anything is released, so a refusal at either
  // point leaves this picture as it was. A failed allocation further down does not.
  const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(Src.pixel_format, pix_fmt);
  if (!cc || !cc->Ready()) throw Exception("Can't find a proper color space conversion.");
  // A source that does not hold the picture it describes leaves this one as
  // it is.
  if (!Src.fits()) {
    DebugOutputFmt("Picture %s not assigned: its planes do not hold it", Src.ToString());
    return;
  }
  FPicture.free(true);
  if (!FPicture.alloc(Src.width, Src.height, pix_fmt, Src.has_alpha(), false)) return;
  cc->Convert(Src, FPicture, 0, Src.height);
}

void TQelPicture::Assign(const TBitmap32* Src, EPixelFormat pix_fmt, bool copy_Alpha) {
  if (!Src) return;
  const bool alpha = copy_Alpha || Src->DrawMode != dmOpaque;
  if (FPicture.width != Src->Width() || FPicture.height != Src->Height() || FPicture.pixel_format != pix_fmt ||
      FPicture.has_alpha() != copy_Alpha)
    alloc(Src->Width(), Src->Height(), pix_fmt, alpha);
  FPicture.main_alpha = Src->MasterAlpha;
  if (FPicture.is_empty()) return;
  if (pix_fmt == PFMT_BGRA32) {
    CopyRows(FPicture.data[0], FPicture.linesize[0], Src->Bits(), Src->Stride(), Src->Stride(), Src->Height());
    return;
  }
  // A record laid over the bitmap's own bits, so that the converter can read them in place; it is
  // not freed here.
  TQelPictureBase mapped = TQelPictureBase::FromBitmap32(Src);
  mapped.blend_mode = BM_ALPHAIGNORE;
  ConvertInto(mapped, FPicture, FPicture.height, "BGRA32 (BMP32)");
}

void TQelPicture::Assign(const QImage& Src, EPixelFormat pix_fmt, bool copy_Alpha) {
  if (Src.isNull()) return;
  const int32_t w = Src.width(), h = Src.height();
  // Formats with a view take the image's pixels in their own layout; the
  // others get them through a BGRA32 (or, without alpha, BGR24) section.
  TQelPictureBase probe{};
  // PictureViewFormat looks at nothing but the pixel format, so an otherwise empty record is
  // enough to ask.
  probe.pixel_format = pix_fmt;
  if (PictureViewFormat(probe, true) != QImage::Format_Invalid) {
    if (!alloc(w, h, pix_fmt, copy_Alpha)) return;
    const QImage img = Src.convertToFormat(PictureViewFormat(FPicture, true));
    // The byte count covers the pixels without the line padding: 101 pixels of RGB24 take 303
    // bytes, while Qt pads the line to 304.
    CopyRows(FPicture.data[0], FPicture.linesize[0], img.constBits(), img.bytesPerLine(),
             PackedRowBytes(w, FPicture.infos().bpp), h);
    if (FPicture.has_alpha()) {
      const QImage alpha = Src.convertToFormat(QImage::Format_Alpha8);
      // Alpha8 has one byte a pixel, so the width is also the row's byte count.
      CopyRows(FPicture.data[3], FPicture.linesize[3], alpha.constBits(), alpha.bytesPerLine(), w, h);
    }
    return;
  }
  const EPixelFormat section_fmt = copy_Alpha && Src.hasAlphaChannel() ? PFMT_BGRA32 : PFMT_BGR24;
  TQelPictureBase section{};
  // The section is made before alloc touches this picture, so running out of memory here leaves
  // the old contents in place.
  if (!section.alloc(w, h, section_fmt)) return;
  const QImage img = Src.convertToFormat(PictureViewFormat(section, true));
  CopyRows(section.data[0], section.linesize[0], img.constBits(), img.bytesPerLine(),
           PackedRowBytes(w, section.infos().bpp), h);
  // Both alloc and the converter come after the section exists, and ConvertInto raises when no
  // converter is found; the section's planes would be lost without this handler.
  try {
    if (alloc(w, h, pix_fmt, copy_Alpha)) ConvertInto(section, FPicture, h, PixelFormatName(section_fmt));
  } catch (...) {
    section.free(true);
    throw;
  }
  section.free(true);
}

void TQelPicture::Assign(const TQelPicture* Src, EPixelFormat pix_fmt, bool copy_Alpha) {
  if (!Src || Src == this) return;
  const TQelPictureBase& s = Src->FPicture;
  if (!s.fits()) {
    DebugOutputFmt("Picture %s not assigned: its planes do not hold it", s.ToString());
    return;
  }
  if (pix_fmt == PFMT_NONE) pix_fmt = s.pixel_format;
  // Planes of the right size and format are reused as they are; copy_Alpha counts only when new
  // ones are made.
  if (FPicture.width != s.width || FPicture.height != s.height || FPicture.pixel_format != pix_fmt)
    alloc(s.width, s.height, pix_fmt, copy_Alpha);
  FPicture.main_alpha = s.main_alpha;
  if (FPicture.is_empty() || s.is_empty()) return;
  if (s.pixel_format != pix_fmt) {
    ConvertInto(s, FPicture, FPicture.height, PixelFormatName(s.pixel_format));
    return;
  }
  // The planes both pictures have, each row up to the shorter line; a
  // palette is copied once.
  const TPixelFormatInformation& fi = s.infos();
  const int ys = fi.y_chroma_shift;
  for (int p = 0; p < 4; ++p) {
    // The alpha plane is copied only when both pictures have one; otherwise the target's stays
    // untouched.
    if (!s.data[p] || !FPicture.data[p] || (p == 3 && !(s.has_alpha() && FPicture.has_alpha()))) continue;
    if (p == 1 && fi.pixel_type == PT_PALETTE) {
      // Four bytes for each palette entry: cbits of 8 gives 4 << 8 = 1024 bytes, or 256 entries.
      std::memcpy(FPicture.data[1], s.data[1], size_t{4} << fi.cbits);
      continue;
    }
    // Chroma rows are rounded up so that the last odd line keeps its colour: height 5 with a shift
    // of 1 gives (5 + 2 - 1) >> 1 = 3 rows. The sum is made in 64 bits so that it cannot overflow.
    const int32_t rows = p == 1 || p == 2 ? static_cast<int32_t>((int64_t{s.height} + (1 << ys) - 1) >> ys) : s.height;
    // INT64_MAX leaves the limit to CopyRows, which stops at the shorter line.
    CopyRows(FPicture.data[p], FPicture.linesize[p], s.data[p], s.linesize[p], INT64_MAX, rows);
  }
}

void TQelPicture::AssignTo(QImage& Dst) const {
  if (FPicture.is_empty()) {
    Dst = QImage();
    return;
  }
  if (FPicture.pixel_format == PFMT_BGR24 || FPicture.pixel_format == PFMT_BGRA32) {
    // The view only borrows the planes; copy() gives Dst pixels of its own that outlive this
    // picture.
    Dst = PictureView(FPicture, false).copy();
    return;
  }
  TQelPicture copy;
  // Raises when no converter exists. A source whose planes do not hold it leaves copy empty
  // instead, and Dst then becomes a null image.
  copy.Assign(FPicture, PFMT_BGRA32);
  Dst = PictureView(copy.FPicture, false).copy();
  if (Dst.isNull()) DebugOutput("StretchDIBits error");
}

void TQelPicture::AssignTo(TBitmap32* Dst) const {
  if (!Dst) return;
  if (!Dst->SetSize(FPicture.width, FPicture.height) || Dst->Empty()) return;
  TQelPicture copy;
  copy.Assign(FPicture, PFMT_BGRA32);
  // When the conversion left copy without planes, CopyRows does nothing and the bitmap stays as
  // SetSize left it.
  CopyRows(Dst->Bits(), Dst->Stride(), copy.FPicture.data[0], copy.FPicture.linesize[0], Dst->Stride(),
           std::min(Dst->Height(), copy.FPicture.height));
}

void TQelPicture::Map(TBitmap32* Src) {
  if (!Src) return;
  // The old planes must go first, since the assignment below overwrites the only record of them.
  unalloc();
  FPicture = TQelPictureBase::FromBitmap32(Src);
}

void TQelPicture::Map(const TQelPicture* Src) {
  if (!Src || Src == this) return;
  unalloc();
  FPicture = Src->FPicture;
  // The record copy brought Src's ownership flag along. Clearing it keeps this picture from owning
  // planes that are Src's, and Src must keep them while they are mapped.
  FPicture.own_buffer = false;
}

void TQelPicture::RenderTo(QPainter& DC, int32_t XOrg, int32_t YOrg) const {
  Render(DC, BoundsRect(), {XOrg, YOrg, XOrg + width(), YOrg + height()}, false);
}

void TQelPicture::RenderTo(QPainter& DC, const TRect& Dest) const { Render(DC, BoundsRect(), Dest, false); }

void TQelPicture::RenderTo(QPainter& DC, const TRect& Src, const TRect& Dest, bool aResizeFirst) const {
  Render(DC, Src, Dest, aResizeFirst);
}

void TQelPicture::Render(QPainter& DC, const TRect& Src, const TRect& Dest, bool resize_first) const {
  if (FPicture.is_empty() || Dest.IsEmpty()) return;
  // Formats with a view are drawn straight from their planes, and resize_first then has no effect
  // because Qt does the stretching.
  const bool direct = PictureViewFormat(FPicture, true) != QImage::Format_Invalid;
  if (!DC.isActive()) {
    DebugOutput(direct && FPicture.blend_mode == BM_ALPHAIGNORE ? "StretchDIBits error" : "AlphaBlend failed");
    return;
  }
  if (direct) {
    DrawView(DC, FPicture, Src, Dest);
    return;
  }
  // Through a BGRA32 picture drawn as this one would be; one without alpha
  // of its own is drawn with its constant opacity only.
  TQelPicture temp;
  TRect from = Src;
  if (resize_first) {
    if (!temp.FPicture.alloc(Dest.Width(), Dest.Height(), PFMT_BGRA32)) return;
    // Opaque black is what remains visible when no scaler can be made, so the fill has to come
    // before the scaling.
    temp.FPicture.FillColor32(0xFF000000);
    // The scaler is kept between draws and changes even in this const method, so two threads must
    // not render the same picture at once.
    UpdateCachedScaler(render_scaler_, FPicture, Src, temp.FPicture, temp.BoundsRect(), SCALER_QEL_FASTLINEAR);
    if (render_scaler_ && render_scaler_->Initialized()) render_scaler_->scale(&FPicture, &temp.FPicture);
    from = temp.BoundsRect();
  } else {
    try {
      // The temporary has the size of this picture, so Src still fits as the source rectangle. A
      // missing converter raises here, and the draw ends with a line to the debugger output
      // instead of passing the exception to the painting code.
      temp.Assign(FPicture, PFMT_BGRA32);
    } catch (const std::exception&) {
      DebugOutputFmt("Picture %s cannot be drawn: no conversion to BGRA32", FPicture.ToString());
      return;
    }
  }
  temp.FPicture.copy_extras(FPicture);
  // A YUV420P picture without an alpha plane has no alpha to blend by, so BM_ALPHAOVER becomes
  // BM_ALPHAMASTER. DrawView then ignores the alpha bytes of the converted pixels and applies
  // main_alpha alone.
  if (!CarriesAlpha(FPicture) && temp.FPicture.blend_mode == BM_ALPHAOVER) temp.FPicture.blend_mode = BM_ALPHAMASTER;
  DrawView(DC, temp.FPicture, from, Dest);
}

}  // namespace qel
