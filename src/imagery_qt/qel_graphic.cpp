/*
 * Resizes, draws, loads and saves one owned picture. Wherever the size or format has to change, a
 * second record holds one side of the conversion while a scaler fills the other. The raw records
 * do not free themselves, so each path either frees its copy or hands the planes over to the
 * picture. Loading and saving both clear last_error_ first and leave the reason for a failure
 * there.
 */
#include "imagery_qt/qel_graphic.h"

#include "common/debug_output.h"
#include "imagery/row/fill.h"

namespace qel {

TQelGraphic::TQelGraphic() : FPicture(std::make_unique<TQelPicture>()) {}

TQelGraphic::~TQelGraphic() = default;

void TQelGraphic::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth == Width() && AHeight == Height()) return;
  TQelPictureBase& pic = FPicture->picture();
  if (Empty()) {
    FPicture->alloc(AWidth, AHeight, PFMT_BGRA32, true);
    return;
  }
  // The pixels move to a copy first because FPicture->alloc releases the old planes. pic refers to
  // the record itself, so after that call it describes the new ones.
  TQelPictureBase copy{};
  if (!copy.alloc(pic.width, pic.height, pic.pixel_format, pic.has_alpha()) || !copy.copy(pic)) {
    copy.free();
    return;
  }
  const double aspect = pic.sample_aspect_ratio;
  if (FPicture->alloc(AWidth, AHeight, copy.pixel_format, copy.has_alpha()) && !pic.is_empty()) {
    TQelScaler scaler(copy, copy.Rect(), pic, pic.Rect(), SCALER_QEL_LANCZOS);
    scaler.scale(&copy, &pic);
  }
  pic.sample_aspect_ratio = aspect;
  copy.free();
}

void TQelGraphic::AssignResized(const TQelPictureBase& Src, int32_t AWidth, int32_t AHeight,
                                EPixelFormat aPixel_format) {
  if (aPixel_format == PFMT_NONE) aPixel_format = Src.pixel_format;
  if (AWidth == Src.width && AHeight == Src.height && !Src.is_empty()) {
    FPicture->Assign(Src, aPixel_format);
    return;
  }
  TQelPictureBase& pic = FPicture->picture();
  if (Src.is_empty()) {
    // An empty record may carry no format at all: the requested one, else
    // BGRA32, so that the black picture exists.
    EPixelFormat f = Src.pixel_format != PFMT_NONE ? Src.pixel_format : aPixel_format;
    if (f == PFMT_NONE) f = PFMT_BGRA32;
    FPicture->alloc(AWidth, AHeight, f);
    FPicture->Clear(0xFF000000);
    return;
  }
  if (!FPicture->alloc(AWidth, AHeight, aPixel_format, Src.linesize[3] > 0) || pic.is_empty()) return;
  TQelScaler scaler(Src, Src.Rect(), pic, pic.Rect(), SCALER_QEL_LANCZOS);
  scaler.scale(&Src, &pic);
  pic.sample_aspect_ratio = Src.sample_aspect_ratio;
}

void TQelGraphic::clear() { FPicture->unalloc(); }

void TQelGraphic::AssignTo(TQelGraphic& Dest) const {
  if (&Dest != this) Dest.FPicture->Assign(FPicture.get(), PFMT_YUV420P, false);
}

void TQelGraphic::Draw(QPainter& Canvas, const TRect& Rect) const {
  if (Empty() || Rect.IsEmpty()) return;
  if (Rect == FPicture->BoundsRect()) {
    FPicture->RenderTo(Canvas, Rect);
    return;
  }
  // Rounds up to even: a 101 x 50 rectangle gives 102 x 50, as (101 + 1) & ~1 is 102 and (50 + 1)
  // & ~1 is 50.
  const int32_t w = (Rect.Width() + 1) & ~1, h = (Rect.Height() + 1) & ~1;
  TQelPicture temp(w, h, PFMT_BGR24, false);
  if (temp.picture().is_empty()) return;
  temp.Clear(0xFF000000);  // what a scaler that cannot be made leaves
  TQelScaler scaler(Width(), Height(), FPicture->pixel_format(), w, h, PFMT_BGR24, SCALER_QEL_FASTLINEAR);
  scaler.scale(&FPicture->picture(), &temp.picture());
  // RenderTo draws by blend mode; this one paints the pixels at full opacity.
  temp.picture().blend_mode = BM_ALPHAIGNORE;
  temp.RenderTo(Canvas, Rect);
}

bool TQelGraphic::LoadFromStream(TStream& S) {
  last_error_.clear();
  FPicture->unalloc();
  const TPictureStreamLoad r = LoadPictureStream(S, FPicture->picture());
  // Taken over before the error check, so a later save uses the form that was recognised.
  if (r.Known) SaveFormat = r.Format;
  // True does not promise a picture: a stream of another kind also ends here, so callers test
  // Empty() too, as TQelImageIOHandler::read does.
  if (r.Error.empty()) return true;
  last_error_ = r.Error;
  DebugOutputFmt("Picture stream refused: %s", r.Error);
  return false;
}

bool TQelGraphic::SaveToStream(TStream& S) {
  last_error_.clear();
  // With any other SaveFormat nothing is written, and that counts as success.
  if (SaveFormat != VGF_RAW && SaveFormat != VGF_BZIP) return true;
  TQelPictureBase& pic = FPicture->picture();
  if (pic.pixel_format == PFMT_RGB24 || pic.is_empty()) {
    // A plain record copy that shares the picture's planes, so it must not be freed.
    const TQelPictureBase written = pic.pixel_format == PFMT_RGB24 ? pic : TQelPictureBase{};
    const bool ok = SavePictureStream(S, written, SaveFormat, &last_error_);
    if (pic.pixel_format != PFMT_RGB24) FPicture->unalloc();  // it takes the empty record written
    return ok;
  }
  TQelPictureBase copy{};
  if (!copy.alloc(pic.width, pic.height, PFMT_RGB24)) {
    last_error_ = "no memory for the picture's RGB24 copy";
    return false;
  }
  const bool made =
      UpdateCachedScaler(save_scaler_, pic, pic.Rect(), copy, copy.Rect(), SCALER_QEL_LANCZOS) &&
      save_scaler_->Initialized();
  if (made) {
    copy.copy_extras(pic);
    save_scaler_->scale(&pic, &copy);
  } else {
    // Zeros rather than whatever the new block held; the picture stays.
    fast_fill::FillZeroProc(copy.data[0], static_cast<size_t>(copy.buffer_size));
    DebugOutputFmt("Picture %s cannot be converted to RGB24: its stream holds zeros", pic.ToString());
  }
  bool ok = SavePictureStream(S, copy, SaveFormat, &last_error_);
  // Replaces whatever SavePictureStream reported: a stream of zeros is a failure even when it was
  // written well.
  if (!made) {
    ok = false;
    last_error_ = "the picture cannot be converted to RGB24";
  }
  // A YUV420P picture, for example, becomes the RGB24 copy, and the next save writes it directly
  // without a scaler. A BGRA32 picture keeps its pixels, and its scaler stays for the next save.
  if (made && pic.pixel_format != PFMT_BGRA32) {
    FPicture->unalloc();
    pic = copy;  // the picture takes the copy's planes
    save_scaler_.reset();
  } else {
    copy.free();
  }
  return ok;
}

}  // namespace qel
