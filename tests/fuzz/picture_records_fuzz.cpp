// fuzz-link: qel_imagery
// Picture records as a caller might pass them, true or not: any format code,
// sizes, line sizes (negative too), planes left out, records the library
// allocated and then altered (size raised, a line shortened, a plane
// dropped, the format changed), and records mapped at any offset of a
// buffer. They go through the scaler, the converters, the fills and the
// mappings. A mapped record only names memory of the buffer (whole lines of
// every plane it sets, the palette's 1024 bytes), as its owner would vouch;
// beyond that any lie is allowed. Whatever the records, nothing is read or
// written outside their memory (AddressSanitizer watches the buffer and the
// blocks), and a record that does not fit is refused: its memory stays as
// it was.
//
// Bytes: read in order, 0 once the input is spent. Per record: kind (owned,
// owned and altered, mapped), format, width, height, flags; then what the
// kind needs. Then the operations: a selector and their arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/ffmpeg_subtitle.h"
#include "imagery/bitmap32.h"
#include "imagery/convert/color_converters.h"
#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"
#include "imagery/scaler.h"
#include "rtl/exceptions.h"

namespace {

using namespace qel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Signed(int32_t range) { return static_cast<int8_t>(Next()) % (range + 1); }
  uint32_t Word() { return uint32_t{Next()} << 8 | Next(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Whether p lies with h whole lines of ls bytes, or n bytes from its start
// when ls is 0, inside the size bytes from begin.
bool Inside(const uint8_t* begin, int64_t size, const uint8_t* p, int64_t h, int64_t ls, int64_t n) {
  const int64_t at = p - begin;
  const int64_t last = at + (h - 1) * ls;
  const int64_t lo = std::min(at, last), hi = std::max(at, last) + (ls == 0 ? n : std::abs(ls));
  return lo >= 0 && hi <= size;
}

// One record and the memory it may name: its own block (pristine keeps
// what alloc made, for free) or a mapped buffer.
struct TRecord {
  TQelPictureBase pic{};
  TQelPictureBase pristine{};
  std::vector<uint8_t> buffer;
  bool owned = false;

  ~TRecord() {
    if (owned) pristine.free();
  }

  // Whether plane p's rows (all of its height, whole lines; the palette's
  // bytes) lie in the record's memory: what the owner of planes handed on
  // without their block (a frame's, a subtitle's) vouches for.
  bool PlaneInside(int p) const {
    if (!pic.data[p] || pic.height <= 0) return false;
    const bool alpha = owned && p == 3;
    const uint8_t* begin = alpha ? pristine.data[3] : owned ? pristine.data[0] : buffer.data();
    const int64_t size = alpha    ? int64_t{pristine.linesize[3]} * pristine.height
                         : owned ? pristine.buffer_size
                                 : static_cast<int64_t>(buffer.size());
    if (!begin) return false;
    if (p == 1 && pic.infos().pixel_type == PT_PALETTE)
      return Inside(begin, size, pic.data[1], 1, 0, int64_t{4} << pic.infos().cbits);
    return Inside(begin, size, pic.data[p], pic.height, pic.linesize[p], 0);
  }
  bool PlanesInside() const {
    for (int p = 0; p < 4; ++p)
      if (pic.data[p] && !PlaneInside(p)) return false;
    return true;
  }

  // The bytes the record may touch, to compare before and after.
  std::vector<uint8_t> Memory() const {
    if (!owned) return buffer;
    std::vector<uint8_t> m(pristine.data[0], pristine.data[0] + pristine.buffer_size);
    if (pristine.data[3])
      m.insert(m.end(), pristine.data[3], pristine.data[3] + int64_t{pristine.linesize[3]} * pristine.height);
    return m;
  }
};

bool Make(TBytes& in, TRecord& r) {
  const uint8_t kind = in.Next() % 3;
  const auto f = static_cast<EPixelFormat>(in.Next() % (kPixelFormatCount + 2));
  if (PixelFormatInfo(f).pixel_type == PT_HW) return false;  // a surface describes itself
  const uint8_t wb = in.Next(), hb = in.Next(), flags = in.Next();
  const int32_t w = wb & 0x80 ? (wb & 0x7F) : wb % 24, h = hb & 0x80 ? (hb & 0x7F) : hb % 24;
  if (kind < 2) {
    if (!r.pristine.alloc(std::max(w, 1), std::max(h, 1), f, flags & 1, flags & 2)) {
      r.pristine.free();
      return false;
    }
    r.owned = true;
    for (int32_t i = 0; i < r.pristine.buffer_size; ++i) r.pristine.data[0][i] = static_cast<uint8_t>(i * 37 + 11);
    r.pic = r.pristine;
    if (kind == 1) {
      const uint8_t what = in.Next();
      if (what & 1) r.pic.width += in.Signed(8);
      if (what & 2) r.pic.height += in.Signed(8);
      if (what & 4) r.pic.data[in.Next() % 4] = nullptr;
      if (what & 8) r.pic.linesize[in.Next() % 4] += in.Signed(40);
      if (what & 16) {
        const auto other = static_cast<EPixelFormat>(in.Next() % (kPixelFormatCount + 2));
        if (PixelFormatInfo(other).pixel_type != PT_HW) r.pic.pixel_format = other;
      }
      if (what & 32) {  // rows bottom up, as a flipped picture names them
        const int p = in.Next() % 3;
        if (r.pic.data[p]) {
          r.pic.data[p] += int64_t{r.pic.linesize[p]} * (r.pic.plane_height(p) - 1);
          r.pic.linesize[p] = -r.pic.linesize[p];
        }
      }
      // A record that names its block without owning it, when every plane
      // it names lies there.
      if (what & 64 && r.PlanesInside()) r.pic.own_buffer = false;
    }
    return true;
  }
  r.buffer.assign(in.Word() % 16384 + 1, 0x5A);
  for (size_t i = 0; i < r.buffer.size(); ++i) r.buffer[i] = static_cast<uint8_t>(i * 13 + 7);
  r.pic.width = w;
  r.pic.height = h;
  r.pic.pixel_format = f;
  r.pic.blend_mode = static_cast<EBlendingMode>(flags >> 6);
  for (int p = 0; p < 4; ++p) {
    if (!(flags & (4 << p))) continue;
    uint8_t* at = r.buffer.data() + in.Word() % r.buffer.size();
    const int32_t ls = static_cast<int16_t>(in.Word()) % 600;
    const bool palette = p == 1 && PixelFormatInfo(f).pixel_type == PT_PALETTE;
    const int64_t n = static_cast<int64_t>(r.buffer.size());
    if (palette ? !Inside(r.buffer.data(), n, at, 1, 0, 1024) : !Inside(r.buffer.data(), n, at, std::max(h, 1), ls, 0))
      continue;
    r.pic.data[p] = at;
    r.pic.linesize[p] = ls;
  }
  return true;
}

// The operation ran on a record that did not fit: its memory is untouched.
void Untouched(const TRecord& r, const std::vector<uint8_t>& before, bool fits) {
  if (!fits) Check(r.Memory() == before);
}

void Convert(TRecord& src, TRecord& dst) {
  const auto cc = TColorConverters::Converter(src.pic.pixel_format, dst.pic.pixel_format);
  if (!cc || !cc->Ready()) return;
  const bool fits = src.pic.fits() && dst.pic.fits();
  const std::vector<uint8_t> before = dst.Memory(), source = src.Memory();
  cc->Convert(src.pic, dst.pic, 0, std::min(src.pic.height, dst.pic.height));
  Untouched(dst, before, fits);
  Check(src.Memory() == source);
}

void Scale(TBytes& in, TRecord& src, TRecord& dst) {
  const uint8_t b = in.Next();
  const auto kind = static_cast<EScaler>(b & 0x80 ? in.Next() % kScalerCount : in.Next() % 15);
  // The scaler's own sizes, or those of the records.
  const bool own = b & 1;
  int32_t sw = own ? src.pic.width : 1 + in.Next() % 40, sh = own ? src.pic.height : 1 + in.Next() % 40;
  int32_t dw = own ? dst.pic.width : 1 + in.Next() % 40, dh = own ? dst.pic.height : 1 + in.Next() % 40;
  // The owner of a mapped record vouches for as many rows as it has.
  if (!src.pic.own_buffer) sh = std::min(sh, src.pic.height);
  if (!dst.pic.own_buffer) dh = std::min(dh, dst.pic.height);
  TQelScaler scaler(sw, sh, src.pic.pixel_format, dw, dh, dst.pic.pixel_format, kind);
  const bool fits = src.pic.fits(sw, sh, src.pic.pixel_format) && dst.pic.fits(dw, dh, dst.pic.pixel_format);
  const std::vector<uint8_t> before = dst.Memory(), source = src.Memory();
  TQelPictureBase target = dst.pic;
  scaler.scale(&src.pic, &target);
  Untouched(dst, before, fits);
  if (!fits) Check(target.width == dst.pic.width && target.height == dst.pic.height);
  Check(src.Memory() == source);
}

void Fill(TBytes& in, TRecord& r) {
  const TRect rect{in.Signed(40), in.Signed(40), in.Signed(60), in.Signed(60)};
  const bool fits = r.pic.fits();
  const std::vector<uint8_t> before = r.Memory();
  switch (in.Next() % 4) {
    case 0:
      r.pic.FillRGB(rect, in.Next(), in.Next(), in.Next(), in.Next());
      break;
    case 1:
      r.pic.FillAlpha(rect, in.Next());
      break;
    case 2:
      r.pic.FillPaddingRGB(rect, in.Next(), in.Next(), in.Next(), in.Next());
      break;
    default:
      r.pic.FillYUV(rect, in.Next(), in.Next(), in.Next(), in.Next(), in.Next() & 1);
      break;
  }
  Untouched(r, before, fits);
}

void Map(TBytes& in, TRecord& r) {
  const TQelPictureBase& pic = r.pic;
  const std::vector<uint8_t> before = r.Memory();
  switch (in.Next() % 6) {
    case 0: {
      TQelPictureBase copy{};
      const bool ok = copy.copy(pic);
      if (!pic.fits()) Check(!ok && copy.is_empty());
      copy.free();
      break;
    }
    case 1: {
      const std::unique_ptr<TBitmap32> bmp = pic.ToBitmap32();
      if (!pic.fits()) Check(bmp == nullptr);
      break;
    }
    case 2:
      (void)pic.pixel_bgra(in.Next() % 40, in.Next() % 40);
      break;
    case 3: {
      if (!r.PlanesInside()) break;
      AVPicture planes{};
      for (int p = 0; p < 4; ++p) planes.data[p] = pic.data[p], planes.linesize[p] = pic.linesize[p];
      TQelPictureBase copy{};
      (void)copy.CopyAvPicture(planes, pic.ff_pix_fmt(), pic.width, pic.height);
      copy.free();
      break;
    }
    case 4: {
      // The record's first plane as a bitmap, its lines as they are (short
      // ones too), with a palette of its own.
      if (!r.PlaneInside(0)) break;
      std::vector<uint8_t> palette(1024);
      for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
      AVSubtitleRect rect;
      rect.init();
      rect.subt_type = SUBTITLE_BITMAP;
      rect.w = in.Next() & 1 ? pic.width : in.Next() % 40;
      rect.h = pic.height;
      static constexpr int32_t kColours[] = {4, 16, 256, 8};
      rect.nb_colors = kColours[in.Next() % 4];
      rect.pict.data[0] = pic.data[0];
      rect.pict.linesize[0] = pic.linesize[0];
      rect.pict.data[1] = palette.data();
      rect.pict.linesize[1] = 1024;
      TQelPictureBase made{};
      try {
        (void)made.AssignAvSubtitleRect(&rect, in.Next() & 1 ? PFMT_BGRA32 : PFMT_YUV420P);
      } catch (const Exception&) {
        // A pair without a converter says so.
      }
      made.free(true);
      break;
    }
    default: {
      const std::vector<uint8_t> map(in.Next() * 3u + 1, in.Next());
      // Alpha goes into the planes the record has, named as a mapped
      // record names them: none is made for it.
      if (!r.PlanesInside()) break;
      TQelPictureBase target = r.pic;
      target.own_buffer = false;
      const bool fits = target.fits();
      (void)target.copy_alphamap(map.data(), static_cast<int64_t>(map.size()), in.Next() % 40, 1 + in.Next() % 4);
      Check(target.data[3] == r.pic.data[3]);
      Untouched(r, before, fits);
      return;
    }
  }
  Check(r.Memory() == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUnitsScope units(ImageryUnits());
  TBytes in(data, size);
  TRecord src, dst;
  if (!Make(in, src) || !Make(in, dst)) return 0;
  (void)src.pic.fits();
  for (int op = 0; op < 4; ++op) {
    try {
      switch (in.Next() % 5) {
        case 0:
          Convert(src, dst);
          break;
        case 1:
          Scale(in, src, dst);
          break;
        case 2:
          Fill(in, dst);
          break;
        case 3:
          Map(in, src);
          break;
        default:
          Map(in, dst);
          break;
      }
    } catch (const Exception&) {
      // Formats and pairs the library does not serve are reported by raising.
    }
  }
  return 0;
}
