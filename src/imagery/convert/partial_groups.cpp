// The last, partly covered groups of pixels of a conversion (color_converters.h).
//
// The converters' routines take pixels in the groups that share a chroma
// sample in the source or the destination (2x2 for 4:2:0, 2x1 for 4:2:2,
// 4x4 for 4:1:0 ...) and leave a group that the picture covers only in part.
// Such a group is copied into a small picture of whole groups, its missing
// pixels and chroma repeating the last ones it has, converted there by the
// same routine, and what the destination has of it is copied back. The
// destination's own pixels are copied in first, so that a conversion that
// blends over the destination blends over them.
#include <algorithm>
#include <cstring>

#include "imagery/convert/color_converters.h"
#include "imagery/picture_base.h"

namespace qel {

namespace {

// The sample positions and rows of plane p that w x h pixels cover, the
// partly covered ones included, and the bytes of one position.
struct TPlaneSpan {
  int64_t positions = 0, rows = 0, unit = 0;
};

int64_t Whole(int64_t n, int shift) { return (n + (int64_t{1} << shift) - 1) >> shift; }

TPlaneSpan SpanOf(const TPixelFormatInformation& fi, int p, int64_t w, int64_t h) {
  TPlaneSpan s;
  if (p == 3) return {w, h, 1};
  if (fi.pixel_type == PT_PLANAR) {
    if (p >= fi.nb_planes) return s;
    const int64_t bytes = SampleBytes(fi);
    if (p == 0) return {w, h, bytes};
    return {Whole(w, fi.x_chroma_shift), Whole(h, fi.y_chroma_shift), fi.nb_planes == 2 ? 2 * bytes : bytes};
  }
  if (p != 0) return s;
  // Packed rows: pixel groups that share their chroma, or single pixels.
  const int xs = fi.x_chroma_shift;
  return {Whole(w, xs), h, PackedRowBytes(int64_t{1} << xs, fi.bpp)};
}

// Copies the tw x th pixels at (tx, ty) of `to` from the fw x fh pixels at
// (fx, fy) of `from` (same format, origins on whole groups): a position or
// row `from` lacks repeats its last one.
void CopyRegion(const TQelPictureBase& from, int32_t fx, int32_t fy, int32_t fw, int32_t fh, TQelPictureBase& to,
                int32_t tx, int32_t ty, int32_t tw, int32_t th) {
  const TPixelFormatInformation& fi = to.infos();
  for (int p = 0; p < 4; ++p) {
    if (p == 3 && !(from.has_alpha() && to.has_alpha())) continue;
    if (p < 3 && (!from.data[p] || !to.data[p])) continue;
    const TPlaneSpan s = SpanOf(fi, p, fw, fh), t = SpanOf(fi, p, tw, th);
    if (s.positions <= 0 || s.rows <= 0 || t.unit == 0) continue;
    const uint8_t* src = from.plane_ptr(p, fx, fy);
    uint8_t* dst = to.plane_ptr(p, tx, ty);
    for (int64_t j = 0; j < t.rows; ++j) {
      const uint8_t* srow = src + std::min(j, s.rows - 1) * from.linesize[p];
      uint8_t* drow = dst + j * to.linesize[p];
      const int64_t n = std::min(s.positions, t.positions);
      std::memcpy(drow, srow, static_cast<size_t>(n * t.unit));
      for (int64_t i = n; i < t.positions; ++i) std::memcpy(drow + i * t.unit, srow + (n - 1) * t.unit, t.unit);
    }
  }
}

// Whether the converter's routines read and write rows of whole bytes
// through the planes CopyRegion knows: palettes, pixels smaller than a byte
// and surfaces are not split into groups.
bool GroupedLayout(const TPixelFormatInformation& fi) {
  return (fi.pixel_type == PT_PLANAR && (fi.nb_planes == 2 || fi.nb_planes == 3)) ||
         (fi.pixel_type == PT_PACKED && fi.bpp % 8 == 0 && fi.bpp > 0);
}

// A picture released when it goes out of scope.
struct TTemp {
  TQelPictureBase pic{};
  ~TTemp() { pic.free(true); }
};

}  // namespace

void TColorConverterBase::ConvertPartialGroups(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                               int32_t StripeSize) const {
  const int32_t gw = GroupWidth(), gh = GroupHeight();
  if (gw == 1 && gh == 1) return;
  const TPixelFormatInformation& si = PixelFormatInfo(src_pix);
  const TPixelFormatInformation& di = PixelFormatInfo(dst_pix);
  if (!GroupedLayout(si) || !GroupedLayout(di)) return;
  // The stripe as the routines walk it: the lines and pixels both pictures
  // have, whole groups from its first line on.
  const int32_t height = std::min(src.height, dst.height), width = std::min(src.width, dst.width);
  if (width <= 0 || height <= 0) return;
  const int64_t first = std::clamp<int64_t>(StartLine, 0, height);
  const int64_t end = std::clamp<int64_t>(int64_t{StartLine} + std::max(StripeSize, 0), first, height);
  if (first % gh != 0) return;  // a stripe that splits a group: its neighbour converts the rest
  const int64_t whole_end = first + (end - first) / gh * gh;
  const int32_t whole_width = width / gw * gw;

  // Converts the w x h pixels at (x, y) through pictures of whole groups
  // that start `lead` pixels further left (whole groups the routine has
  // converted already, so that ordered dithering, which follows the group
  // counter of a line, meets the partial group in its own phase).
  const auto through_copy = [&](int32_t lead, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t tw = (lead + w + gw - 1) / gw * gw;
    const int32_t th = (h + gh - 1) / gh * gh;
    TTemp s, d;
    if (!s.pic.alloc(tw, th, src_pix, src.has_alpha()) || !d.pic.alloc(tw, th, dst_pix, dst.has_alpha())) return;
    if (s.pic.is_empty() || d.pic.is_empty()) return;
    s.pic.copy_extras(src);
    d.pic.copy_extras(dst);
    CopyRegion(src, x - lead, y, lead + w, h, s.pic, 0, 0, tw, th);
    CopyRegion(dst, x - lead, y, lead + w, h, d.pic, 0, 0, tw, th);
    convert_(s.pic, d.pic, 0, th);
    CopyRegion(d.pic, lead, 0, tw - lead, th, dst, x, y, w, h);
  };
  // The right edge beside the whole groups of the stripe, then the last
  // lines of the pictures across their width.
  constexpr int32_t kDitherGroups = 8;
  if (whole_width < width && whole_end > first) {
    const int32_t lead = whole_width % (kDitherGroups * gw);
    through_copy(lead, whole_width, static_cast<int32_t>(first), width - whole_width,
                 static_cast<int32_t>(whole_end - first));
  }
  if (end == height && whole_end < end)
    through_copy(0, 0, static_cast<int32_t>(whole_end), width, static_cast<int32_t>(end - whole_end));
}

}  // namespace qel
