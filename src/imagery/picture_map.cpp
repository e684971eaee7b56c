// Mappings of the picture record to and from the other picture holders of
// the library (frames, subtitles, 32-bit bitmaps), its text form and bitmap
// file, and the inspection of its pixels (picture_base.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/ffmpeg_subtitle.h"
#include "ffmpeg/rational.h"
#include "imagery/bitmap32.h"
#include "imagery/convert/color_converters.h"
#include "imagery/convert/rgb_layout.h"
#include "imagery/picture_base.h"
#include "imagery/row/fill.h"
#include "imagery/scaler.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace qel {

namespace {

constexpr const char* kUnit = "U_QelPictureBase";

bool IsNv(const TPixelFormatInformation& fi) { return fi.pixel_type == PT_PLANAR && fi.nb_planes == 2; }

double AspectOf(const AVRational& r) { return r.num != 0 && r.den != 0 ? static_cast<double>(r.num) / r.den : 0; }

EImageStructure StructureOf(int32_t interlaced) {
  return interlaced == 0 ? IMAGESTRUCTURE_COMPLETE : interlaced == 1 ? IMAGESTRUCTURE_TOPFIELD : IMAGESTRUCTURE_BOTTOMFIELD;
}

// Cuts the row length to the shorter of the two line sizes, so the copy stays inside both rows:
// 300 bytes asked with line sizes 320 and -256 copies 256. A negative line size steps back in
// memory, so the pointer must address row 0 in either case. A null pointer or a zero line size
// copies nothing.
void CopyRows(uint8_t* d, int32_t dls, const uint8_t* s, int32_t sls, int64_t bytes, int32_t rows) {
  bytes = std::min({bytes, std::abs(int64_t{dls}), std::abs(int64_t{sls})});
  if (!d || !s || bytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(d + int64_t{y} * dls, s + int64_t{y} * sls, static_cast<size_t>(bytes));
}

EBlendingMode BlendOf(TDrawMode mode) {
  switch (mode) {
    case dmBlend:
      return BM_ALPHAOVER;
    case dmCustom:
      return BM_ALPHAPLUS;
    case dmTransparent:
      return BM_ALPHAMASTER;
    case dmOpaque:
      break;
  }
  return BM_ALPHAIGNORE;
}

// Only the exact palette sizes match: 256 colours have a format, 255 have none.
// AssignAvSubtitleRect uses this to tell an unsupported colour count from a bitmap that does not
// fit.
EPixelFormat PaletteFormatOf(int32_t nb_colors) {
  switch (nb_colors) {
    case 4:
      return PFMT_PAL2;
    case 16:
      return PFMT_PAL4;
    case 256:
      return PFMT_PAL8;
    default:
      return PFMT_NONE;
  }
}

[[noreturn]] void NoConversion(EPixelFormat from, EPixelFormat to) {
  throw EAssertionFailed(Format("Conversion %s -> %s not supported", PixelFormatName(from), PixelFormatName(to)),
                         kUnit, __LINE__);
}

// Rounded to the nearest integer (ties to even), then up to even; in 64 bits
// so that no product wraps.
int64_t RoundEven(double v) {
  if (!std::isfinite(v)) return 0;
  const int64_t r = static_cast<int64_t>(std::nearbyint(std::clamp(v, -1e15, 1e15)));
  // Adding the low bit moves odd values up, below zero too: 4.6 rounds to 5 and gives 6, 2.5
  // rounds to 2 and stays, -3 gives -2.
  return r + (r & 1);
}

bool FitsInt32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

// ---- frames and FFmpeg planes -----------------------------------------------------

TQelPictureBase TQelPictureBase::FromAVFrame(const AVFrame& frame) {
  // The record borrows the frame's first four planes: no pixel is copied, so it is usable only
  // while the frame's buffers live.
  TQelPictureBase r{};
  for (int p = 0; p < 4; ++p) {
    r.data[p] = frame.data[p];
    r.linesize[p] = frame.linesize[p];
  }
  r.pixel_format = PixelFormatFromFFmpeg(frame.format);
  r.width = frame.width;
  r.height = frame.height;
  r.main_alpha = 255;
  r.blend_mode = BM_ALPHAIGNORE;
  r.structure = frame.interlaced_frame == 0 ? IMAGESTRUCTURE_COMPLETE
                : frame.top_field_first   ? IMAGESTRUCTURE_TOPFIELD
                                          : IMAGESTRUCTURE_BOTTOMFIELD;
  r.sample_aspect_ratio = AspectOf(frame.sample_aspect_ratio);
  return r;
}

// Makes a deep copy. The refusals ahead of free(true) leave the old picture in place; a failed
// alloc comes after it, so the old picture is gone then. The source planes must not be this
// record's own, since they would be released before they are read.
bool TQelPictureBase::CopyAvPicture(const AVPicture& picture, int32_t ff_pix_fmt, int32_t W, int32_t H) {
  const EPixelFormat f = PixelFormatFromFFmpeg(ff_pix_fmt);
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  if (f == PFMT_NONE || fi.pixel_type == PT_HW || W <= 0 || H <= 0 || !picture.data[0]) return false;
  // The planes are read by W, H and their line sizes: planes that do not
  // hold the picture are refused before anything is made of them.
  TQelPictureBase source{};
  source.MapAvPicture(picture, W, H, f);
  if (!source.fits()) return false;
  free(true);
  if (!alloc(W, H, f, picture.data[3] != nullptr, false)) return false;
  const int64_t s = SampleBytes(fi);
  // Bytes of one row in plane 0: packed formats count by bits per pixel, planar ones by sample
  // size, so 100 two-byte samples make 200, and palette formats by one index byte per pixel.
  const int64_t b = fi.pixel_type == PT_PACKED ? PackedRowBytes(W, fi.bpp) : fi.pixel_type == PT_PLANAR ? W * s : W;
  CopyRows(data[0], linesize[0], picture.data[0], picture.linesize[0], b, H);
  if (has_alpha() && picture.data[3]) CopyRows(data[3], linesize[3], picture.data[3], picture.linesize[3], b, H);
  if (fi.pixel_type == PT_PLANAR) {
    // Whole chroma positions, the last one of an odd size included.
    const int xs = fi.x_chroma_shift, ys = fi.y_chroma_shift;
    // With a shift of 1, a width of 101 has (101 + 1) >> 1 = 51 positions and a height of 5 has 3
    // rows; rounding down would lose the last column and row.
    const int64_t positions = (int64_t{W} + (1 << xs) - 1) >> xs;
    const int32_t rows = static_cast<int32_t>((int64_t{H} + (1 << ys) - 1) >> ys);
    const int64_t cb = positions * s * (IsNv(fi) ? 2 : 1);
    for (int p = 1; p < fi.nb_planes; ++p)
      CopyRows(data[p], linesize[p], picture.data[p], picture.linesize[p], cb, rows);
  } else if (fi.pixel_type == PT_PALETTE && picture.data[1] && data[1]) {
    std::memcpy(data[1], picture.data[1], size_t{4} << fi.cbits);
  }
  return true;
}

bool TQelPictureBase::CopyAvFrame(const AVFrame& Src) {
  AVPicture planes{};
  for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
    planes.data[p] = Src.data[p];
    planes.linesize[p] = Src.linesize[p];
  }
  // The fields below are set whatever this returns, so a false result does not mean that the
  // record is unchanged.
  const bool ok = CopyAvPicture(planes, Src.format, Src.width, Src.height);
  main_alpha = 255;
  blend_mode = BM_ALPHAIGNORE;
  structure = StructureOf(Src.interlaced_frame);
  sample_aspect_ratio = AspectOf(Src.sample_aspect_ratio);
  return ok;
}

// The frame only borrows the planes and gets no ownership of them; it must not be read after this
// record has released its buffer.
void TQelPictureBase::MapToAVFrame(AVFrame& Dst) const {
  for (int p = 0; p < 4; ++p) {
    Dst.data[p] = data[p];
    Dst.linesize[p] = linesize[p];
  }
  Dst.format = infos().ff_pixfmt;
  Dst.width = width;
  Dst.height = height;
  Dst.interlaced_frame = structure;
  Dst.sample_aspect_ratio = AVRational::FromDouble(sample_aspect_ratio);
}

// Replaces the plane pointers without releasing the old ones, so a record with a buffer of its own
// has to be freed first. Nothing is checked here; CopyAvPicture calls fits() on the result before
// reading through it.
void TQelPictureBase::MapAvPicture(const AVPicture& PPict, int32_t W, int32_t H, EPixelFormat Pfmt) {
  for (int p = 0; p < 4; ++p) {
    data[p] = PPict.data[p];
    linesize[p] = PPict.linesize[p];
  }
  width = W;
  height = H;
  pixel_format = Pfmt;
  main_alpha = 255;
  blend_mode = BM_ALPHAOVER;
  own_buffer = false;
}

void TQelPictureBase::MapAvPictureFF(const AVPicture& PPict, int32_t W, int32_t ff_pix_fmt, int32_t H) {
  MapAvPicture(PPict, W, H, PixelFormatFromFFmpeg(ff_pix_fmt));
}

// ---- subtitles --------------------------------------------------------------------

bool TQelPictureBase::MapAvSubtitleRect(const AVSubtitleRect& stt_rect, double Ts) {
  if (stt_rect.subt_type != SUBTITLE_BITMAP) return false;
  const EPixelFormat f = PaletteFormatOf(stt_rect.nb_colors);
  if (f == PFMT_NONE) return false;
  // A bitmap whose lines are shorter than the rectangle, or without its
  // palette, is no picture of it.
  TQelPictureBase probe{};
  for (int p = 0; p < 4; ++p) {
    probe.data[p] = stt_rect.pict.data[p];
    probe.linesize[p] = stt_rect.pict.linesize[p];
  }
  if (!probe.fits(stt_rect.w, stt_rect.h, f)) return false;
  // Reached only after all checks on the separate probe, so a refused rectangle leaves this record
  // as it was.
  init();
  for (int p = 0; p < 4; ++p) {
    data[p] = stt_rect.pict.data[p];
    linesize[p] = stt_rect.pict.linesize[p];
  }
  pixel_format = f;
  width = stt_rect.w;
  height = stt_rect.h;
  main_alpha = 255;
  blend_mode = BM_ALPHAOVER;
  const int64_t size = int64_t{stt_rect.w} * stt_rect.h;
  buffer_size = FitsInt32(size) ? static_cast<int32_t>(size) : 0;
  timestamp = Ts;
  return true;
}

// Gives the record a converted picture of its own. It is freed before the first check, so each
// refusal also drops the old picture; a missing converter throws through NoConversion instead of
// returning false.
bool TQelPictureBase::AssignAvSubtitleRect(const AVSubtitleRect* Rect, EPixelFormat pix_fmt) {
  free(true);
  if (!Rect || Rect->subt_type != SUBTITLE_BITMAP || Rect->w <= 0 || Rect->h <= 0 || !Rect->pict.data[0]) return false;
  // A bitmap that does not hold its rectangle is refused before a picture is
  // made for it (a colour count without palette format is refused later,
  // with the picture made).
  TQelPictureBase mapped{};
  if (!mapped.MapAvSubtitleRect(*Rect, 0) && PaletteFormatOf(Rect->nb_colors) != PFMT_NONE) return false;
  const TPixelFormatInformation& fi = PixelFormatInfo(pix_fmt);
  const int32_t xm = (1 << fi.x_chroma_shift) - 1, ym = (1 << fi.y_chroma_shift) - 1;
  // Rounds the size up to whole chroma samples: with both shifts 1 the masks are 1, and 35 x 17
  // becomes 36 x 18.
  const int64_t w = (int64_t{Rect->w} + xm) & ~int64_t{xm}, h = (int64_t{Rect->h} + ym) & ~int64_t{ym};
  if (!FitsInt32(w) || !FitsInt32(h) || !alloc(static_cast<int32_t>(w), static_cast<int32_t>(h), pix_fmt, true, false) ||
      is_empty())
    return false;
  if (mapped.pixel_format == PFMT_NONE) return false;
  const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(mapped.pixel_format, pix_fmt);
  if (!cc || !cc->Ready()) NoConversion(mapped.pixel_format, pix_fmt);
  cc->Convert(mapped, *this, 0, Rect->h);
  return true;
}

// Composes the subtitle's bitmaps into one picture. The scaled bounds give the canvas and its
// place, aOutRect; each bitmap is converted to pix_fmt in a temporary, then scaled into the canvas
// relative to its top left corner. Bounds that come out empty or beyond int32_t clear aOutRect and
// leave the picture untouched.
void TQelPictureBase::Assign(const AVSubtitle& Src, EPixelFormat pix_fmt, double Xfactor, double Yfactor,
                             TRect& aOutRect) {
  const TAvRect b = Src.bounds_rect();
  const int64_t left = RoundEven(b.left * Xfactor), top = RoundEven(b.top * Yfactor);
  const int64_t w = RoundEven((int64_t{b.right} - b.left) * Xfactor);
  const int64_t h = RoundEven((int64_t{b.bottom} - b.top) * Yfactor);
  if (w <= 0 || h <= 0 || !FitsInt32(left + w) || !FitsInt32(top + h) || !FitsInt32(left) || !FitsInt32(top)) {
    aOutRect = {};
    return;
  }
  aOutRect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
              static_cast<int32_t>(top + h)};
  free(true);
  if (!alloc(aOutRect.Width(), aOutRect.Height(), pix_fmt, true, false)) return;
  // Transparent black: no byte of the composition is left as the memory was.
  FillColor32(0);
  blend_mode = BM_ALPHAOVER;
  main_alpha = 255;
  for (uint32_t i = 0; i < Src.num_rects && Src.rects; ++i) {
    const AVSubtitleRect* r = Src.rects[i];
    if (!r || r->empty() || r->subt_type != SUBTITLE_BITMAP) continue;
    TQelPictureBase temp{};
    // temp is freed by hand on each way out: after a refused rectangle, after a drawn one, and in
    // the catch for an exception such as the one from NoConversion.
    try {
      if (!temp.AssignAvSubtitleRect(r, pix_fmt)) {
        temp.free(true);
        continue;
      }
      // Place inside the canvas, from absolute positions rounded the same way as its corner. With
      // Xfactor 1.5, bounds starting at 101 give left = 152 (from 151.5) and a bitmap at x = 121
      // gives 182 (from 181.5), so tl is 30.
      const int64_t tl = RoundEven(r->x * Xfactor) - left, tt = RoundEven(r->y * Yfactor) - top;
      const int64_t tw = RoundEven(r->w * Xfactor), th = RoundEven(r->h * Yfactor);
      if (tw > 0 && th > 0 && FitsInt32(tl) && FitsInt32(tt) && FitsInt32(tl + tw) && FitsInt32(tt + th)) {
        // The rectangle's own pixels: the columns and rows that rounded the
        // temporary up to whole chroma samples hold nothing of it.
        const TRect target{static_cast<int32_t>(tl), static_cast<int32_t>(tt), static_cast<int32_t>(tl + tw),
                           static_cast<int32_t>(tt + th)};
        TQelScaler scaler(temp, TRect{0, 0, r->w, r->h}, *this, target, SCALER_QEL_LINEAR);
        scaler.scale(&temp, this);
      }
    } catch (...) {
      temp.free(true);
      throw;
    }
    temp.free(true);
  }
}

// ---- 32-bit bitmaps ---------------------------------------------------------------

TQelPictureBase TQelPictureBase::FromBitmap32(const TBitmap32* bmp) {
  QEL_ASSERT(bmp != nullptr, "Assertion failure", kUnit);
  TQelPictureBase r{};
  // The pixels are borrowed, so the bitmap must outlive the record. The const is cast off because
  // data holds writable pointers; SaveToFile converts into its bitmap this way, but a caller with
  // a const bitmap must not write through the record.
  r.data[0] = const_cast<uint8_t*>(bmp->Bits());
  r.linesize[0] = bmp->Stride();
  r.width = bmp->Width();
  r.height = bmp->Height();
  r.pixel_format = PFMT_BGRA32;
  r.main_alpha = bmp->MasterAlpha;
  r.blend_mode = BlendOf(bmp->DrawMode);
  return r;
}

std::unique_ptr<TBitmap32> TQelPictureBase::ToBitmap32() const {
  if (pixel_format != PFMT_BGRA32 || is_empty() || !fits()) return nullptr;
  auto bmp = std::make_unique<TBitmap32>();
  if (!bmp->SetSize(width, height)) return nullptr;
  bmp->MasterAlpha = main_alpha;
  bmp->DrawMode = blend_mode == BM_ALPHAMASTER ? dmTransparent : blend_mode == BM_ALPHAOVER ? dmBlend : dmOpaque;
  CopyRows(bmp->Bits(), bmp->Stride(), data[0], linesize[0], bmp->Stride(), height);
  return bmp;
}

std::string TQelPictureBase::ToString() const {
  std::string text = Format("%dx%d - %s", width, height, PixelFormatName(pixel_format));
  if (has_alpha()) text += " + Alpha plane";
  return text;
}

bool TQelPictureBase::SaveToFile(const std::string& Path) const {
  if (is_empty() || !fits()) return false;
  if (pixel_format == PFMT_BGRA32) {
    const std::unique_ptr<TBitmap32> bmp = ToBitmap32();
    return bmp && bmp->SaveToFile(Path);
  }
  const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(pixel_format, PFMT_BGRA32);
  if (!cc || !cc->Ready()) return false;
  TBitmap32 bmp;
  if (!bmp.SetSize(width, height)) return false;
  // mapped points at bmp's pixels, so the conversion writes straight into bmp. It has to be made
  // after SetSize, which settles the pixel address and stride.
  TQelPictureBase mapped = FromBitmap32(&bmp);
  cc->Convert(*this, mapped, 0, height);
  return bmp.SaveToFile(Path);
}

// ---- alpha maps and inspection ----------------------------------------------------

bool TQelPictureBase::copy_alphamap(const uint8_t* Map, int64_t map_bytes, int32_t awidth, int32_t pix_inc) {
  // pix_inc is the step in bytes from one map value to the next, so 4 takes one byte out of each
  // 32-bit pixel. An awidth of 0 means the full width; a smaller one sets only the left columns.
  if (!Map || pix_inc < 1 || awidth < 0 || is_empty() || !fits()) return false;
  if (awidth == 0) awidth = width;
  if (awidth > width) return false;
  const TPixelFormatInformation& fi = infos();
  // The map must hold every value read: the last one at (values - 1) x pix_inc.
  const int64_t values = int64_t{awidth} * height;
  // Four columns, two rows and a step of 4 make 8 values and need (8 - 1) x 4 + 1 = 29 bytes, not
  // 32.
  if ((values - 1) * pix_inc + 1 > map_bytes) return false;
  const auto value = [&](int32_t x, int32_t y) { return Map[(int64_t{y} * awidth + x) * pix_inc]; };
  if (fi.pixel_type == PT_PLANAR) {
    if (!has_alpha()) {
      // A block of the record's own, released with its other planes; a
      // mapped record has none of those and could not release it.
      if (!own_buffer) return false;
      const int64_t ls = (int64_t{width} + 15) & ~int64_t{15};
      TQelPictureBase alpha{};
      if (!alpha.alloc_buffer(static_cast<int32_t>(ls), height)) return false;
      fast_fill::FillZeroProc(alpha.data[0], static_cast<size_t>(ls * height));
      // The block changes hands by its pointer alone; alpha must not be freed afterwards, or
      // data[3] would dangle.
      data[3] = alpha.data[0];
      linesize[3] = static_cast<int32_t>(ls);
    }
    if (awidth > linesize[3]) return false;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < awidth; ++x) data[3][int64_t{y} * linesize[3] + x] = value(x, y);
    return true;
  }
  if (fi.pixel_type != PT_PACKED || fi.cpos[3] == 255 || (fi.cbits != 8 && fi.cbits != 16)) return false;
  const int bytes = fi.bpp / 8, at = fi.cpos[3] / 8, n = fi.cbits / 8;
  if (int64_t{awidth} * bytes > std::abs(int64_t{linesize[0]})) return false;
  // Filling both bytes of a 16-bit component with the value scales it exactly, 128 to 0x8080 and
  // 255 to 65535, whichever byte comes first in memory.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < awidth; ++x)
      std::memset(data[0] + int64_t{y} * linesize[0] + int64_t{x} * bytes + at, value(x, y), static_cast<size_t>(n));
  return true;
}

namespace {

// Pixel (x, y) of a record that fits, (x, y) inside it: pixel_bgra after its
// checks.
TBGRA PixelOf(const TQelPictureBase& pic, int32_t x, int32_t y) {
  const EPixelFormat f = pic.pixel_format;
  TBGRA c{};
  const TPixelFormatInformation& fi = pic.infos();
  if (fi.resample_group == RG_PLANAR8) {  // three planes of bytes
    const uint8_t* p[3] = {pic.plane_ptr(0, x, y), pic.plane_ptr(1, x, y), pic.plane_ptr(2, x, y)};
    if (!p[1] || !p[2]) return {};
    c.SetYUV(*p[0], *p[1], *p[2], fi.color_space == CS_YUVJ);
    c.A = pic.has_alpha() ? *pic.plane_ptr(3, x, y) : 0;
    return c;
  }
  switch (f) {
    case PFMT_RGB24:
    case PFMT_BGR24:
    case PFMT_ARGB32:
    case PFMT_ABGR32:
    case PFMT_RGBA32:
    case PFMT_BGRA32: {
      const uint8_t* p = pic.plane_ptr(0, x, y);
      const convert::TByteOrder o = convert::ByteOrderOf(f);
      c.Set_RGBA(p[o.R], p[o.G], p[o.B], o.A == 255 ? 255 : p[o.A]);
      return c;
    }
    default:
      throw EAssertionFailed("ToDo", kUnit, __LINE__);
  }
}

}  // namespace

// A point outside the picture, or planes that do not fit, give a zeroed pixel. The checks run on
// each call, so compute_complexity checks once and loops over PixelOf instead.
TBGRA TQelPictureBase::pixel_bgra(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height || !data[0] || !fits()) return {};
  return PixelOf(*this, x, y);
}

// Averages the colour distance between horizontal neighbours on a sampled grid, scaled by a
// constant. A grid with a single column has no pairs and gives 0.
double TQelPictureBase::compute_complexity(int32_t sampling) const {
  // Checked once for the whole grid.
  if (is_empty() || !fits()) return 0;
  sampling = std::max(sampling, 1);
  // Grid steps, at least 1: a width of 640 with sampling 10 gives 64, so columns 32, 96 and on to
  // 608 are read and each row yields 9 pairs.
  const int32_t sx = std::max(1, width / sampling), sy = std::max(1, height / sampling);
  double sum = 0;
  int64_t n = 0;
  for (int32_t y = sy / 2; y < height; y += sy) {
    TBGRA prev = PixelOf(*this, sx / 2, y);
    for (int32_t x = sx + sx / 2; x < width; x += sx) {
      const TBGRA cur = PixelOf(*this, x, y);
      sum += prev.BGR_distance(cur);
      prev = cur;
      ++n;
    }
  }
  return n == 0 ? 0 : sum / (static_cast<double>(n) * 195075.0);
}

}  // namespace qel
