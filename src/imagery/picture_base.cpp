#include "imagery/picture_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "common/debug_output.h"
#include "imagery/convert/color_converters.h"
#include "imagery/row/bit_rows.h"
#include "components/surface.h"

namespace qel {

namespace {

void* DefaultGetMem(size_t bytes) {
  void* p = nullptr;
  return posix_memalign(&p, 64, bytes) == 0 ? p : nullptr;
}

void DefaultFreeMem(void* block) { std::free(block); }

TPictureMemory g_memory{DefaultGetMem, DefaultFreeMem};

// Every block is asked for this much larger than its planes need, so that
// routines reading a few bytes past the last sample stay inside it.
constexpr int64_t kBlockSlack = 16;
constexpr int64_t kMaxBlock = std::numeric_limits<int32_t>::max();

// The blocks alloc and alloc_buffer made and free has not released, by
// start, with the bytes their planes may use (the slack left out): fits
// finds the block each plane of an owned record lies in, its start moved
// by a rectangle or not, the alpha plane's too, whose size the record does
// not hold. Kept for the life of the process (records may be freed by the
// destructors of other units' statics).
struct TBlocks {
  std::mutex lock;
  std::map<uintptr_t, int64_t> bytes;
};
TBlocks& Blocks() {
  static TBlocks* blocks = new TBlocks;
  return *blocks;
}

uint8_t* Remembered(uint8_t* block, int64_t bytes) {
  if (block) {
    TBlocks& b = Blocks();
    const std::lock_guard<std::mutex> hold(b.lock);
    b.bytes[reinterpret_cast<uintptr_t>(block)] = bytes;
  }
  return block;
}

void Release(uint8_t* block) {
  if (!block) return;
  {
    TBlocks& b = Blocks();
    const std::lock_guard<std::mutex> hold(b.lock);
    b.bytes.erase(reinterpret_cast<uintptr_t>(block));
  }
  g_memory.FreeMem(block);
}

// Whether [lo, hi) lies in one block of the registry.
bool InOneBlock(uintptr_t lo, uintptr_t hi) {
  TBlocks& b = Blocks();
  const std::lock_guard<std::mutex> hold(b.lock);
  auto it = b.bytes.upper_bound(lo);
  if (it == b.bytes.begin()) return false;
  --it;
  return hi <= it->first + static_cast<uintptr_t>(it->second);
}

bool IsNv(const TPixelFormatInformation& fi) { return fi.pixel_type == PT_PLANAR && fi.nb_planes == 2; }

// Bytes of one sample position in a plane: NV12 and NV21 hold two chroma
// samples per position in plane 1; the alpha plane holds one byte per pixel.
int64_t PositionBytes(const TPixelFormatInformation& fi, int plane) {
  if (plane == 3) return 1;
  const int64_t s = SampleBytes(fi);
  return plane == 1 && IsNv(fi) ? 2 * s : s;
}

bool Refuse(TQelPictureBase& pic, const char* why, int32_t w, int32_t h, EPixelFormat f) {
  pic.init();
  DebugOutputFmt("Picture alloc %dx%d %s: %s", w, h, PixelFormatName(f), why);
  return false;
}

int64_t Abs64(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

// rows rows of row_bytes from s to d. One move for the whole plane when the
// line sizes agree and the gaps between rows are the destination's own.
void CopyPlane(uint8_t* d, int32_t dls, const uint8_t* s, int32_t sls, int64_t row_bytes, int32_t rows, bool dst_owns) {
  if (!d || !s || rows <= 0 || row_bytes <= 0) return;
  if (dls == sls && dls > 0 && (row_bytes == dls || dst_owns)) {
    std::memcpy(d, s, static_cast<size_t>(int64_t{rows - 1} * dls + row_bytes));
    return;
  }
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(d + int64_t{r} * dls, s + int64_t{r} * sls, static_cast<size_t>(row_bytes));
}

// n samples counted up to whole chroma samples (whole) or down to those the
// size covers fully.
int64_t ChromaCount(int64_t n, int shift, bool whole) { return whole ? (n + (1 << shift) - 1) >> shift : n >> shift; }

// The rows of a plane: 0 without line size; the height for planes 0 and 3,
// chroma rows for planes 1 and 2 (with whole, the last one of an odd height,
// which covers fewer rows of the picture, too).
int64_t PlaneRows(const TQelPictureBase& pic, int p, bool whole) {
  if (pic.linesize[p] == 0) return 0;
  return p == 1 || p == 2 ? ChromaCount(pic.height, pic.infos().y_chroma_shift, whole) : pic.height;
}

// The sample positions of a plane's row, at most what its line size holds:
// pixels for planes 0 and 3, chroma positions for planes 1 and 2. With whole,
// the last chroma position of an odd width counts, and packed rows with
// shared chroma (4:2:2, 4:1:1) count their last pixel group whole.
int64_t PlaneSamples(const TQelPictureBase& pic, int p, bool whole) {
  if (pic.linesize[p] == 0) return 0;
  const TPixelFormatInformation& fi = pic.infos();
  const int xs = fi.x_chroma_shift;
  const int64_t line = Abs64(pic.linesize[p]);
  int64_t w = pic.width, held = line;  // the alpha plane: one byte per pixel
  if (p == 0 && fi.pixel_type == PT_PLANAR) {
    held = line / SampleBytes(fi);
  } else if (p == 0 && fi.bpp > 0) {
    held = line * 8 / fi.bpp;  // packed pixels, also of fewer bits than a byte
    if (fi.pixel_type == PT_PACKED && whole) w = ChromaCount(w, xs, true) << xs;
  } else if (p == 1 || p == 2) {
    w = ChromaCount(w, xs, whole);
    if (fi.pixel_type == PT_PLANAR) held = line / PositionBytes(fi, p);
  }
  return std::min(w, held);
}

// The bytes of n sample positions of a plane's row, at most its line size.
int64_t PlaneBytes(const TQelPictureBase& pic, int p, int64_t n) {
  const TPixelFormatInformation& fi = pic.infos();
  int64_t bytes = 0;
  if (p == 3)
    bytes = n;
  else if (fi.pixel_type == PT_PLANAR)
    bytes = n * PositionBytes(fi, p);
  else if (p == 0 && (fi.pixel_type == PT_PACKED || fi.pixel_type == PT_PALETTE))
    bytes = PackedRowBytes(n, fi.bpp);
  return std::min(bytes, Abs64(pic.linesize[p]));
}

// What copy moves of plane p: every row and sample the plane holds for the
// picture's size, the partly covered last chroma row, column or pixel group
// of an odd size included (alloc, the converters and the mappings hold and
// fill them), and never more than either record's line size, so that neither
// plane is read or written past its end.
void CopyPlaneOf(TQelPictureBase& dst, const TQelPictureBase& src, int p) {
  const int64_t rows = std::min(PlaneRows(src, p, true), PlaneRows(dst, p, true));
  const int64_t samples = PlaneSamples(src, p, true);
  const int64_t bytes = std::min(PlaneBytes(src, p, samples), Abs64(dst.linesize[p]));
  // Rows of 1- and 4-bit pixels may end inside their last byte. An owned
  // picture's bits past its width are padding; a mapped one's may be pixels
  // of the wider picture it shows part of, and stay.
  const TPixelFormatInformation& fi = src.infos();
  const int64_t bits = samples * fi.bpp;
  if (!dst.own_buffer && p == 0 && fi.pixel_type == PT_PACKED && bits % 8 != 0 && bits < bytes * 8) {
    if (!dst.data[0] || !src.data[0]) return;
    for (int64_t r = 0; r < rows; ++r)
      CopyBitRow(src.data[0] + r * src.linesize[0], 0, dst.data[0] + r * dst.linesize[0], 0, bits, BitOrderOf(fi.bpp));
    return;
  }
  CopyPlane(dst.data[p], dst.linesize[p], src.data[p], src.linesize[p], bytes, static_cast<int32_t>(rows),
            dst.own_buffer);
}

}  // namespace

TPictureMemory SetPictureMemory(TPictureMemory memory) {
  const TPictureMemory previous = g_memory;
  g_memory = memory;
  return previous;
}

TPictureMemory DefaultPictureMemory() { return {DefaultGetMem, DefaultFreeMem}; }

namespace detail {
void StartPictureMemoryUnit() { g_memory = DefaultPictureMemory(); }
}  // namespace detail

ISurface* PictureSurface(const TQelPictureBase& pic) {
  return pic.infos().pixel_type == PT_HW ? reinterpret_cast<ISurface*>(pic.data[3]) : nullptr;
}

void SetPictureSurface(TQelPictureBase& pic, ISurface* surface) { pic.data[3] = reinterpret_cast<uint8_t*>(surface); }

bool TQelPictureBase::alloc(int32_t w, int32_t h, EPixelFormat pix_fmt, bool alloc_alpha, bool NoAlign) {
  if (pix_fmt == PFMT_NONE) pix_fmt = pixel_format;
  if (w == 0 || h == 0 || pix_fmt == PFMT_NONE) return true;
  if (own_buffer && width == w && height == h && pixel_format == pix_fmt) return true;
  if (w < 0 || h < 0) return Refuse(*this, "negative size", w, h, pix_fmt);
  if (!IsPixelFormat(pix_fmt)) return Refuse(*this, "unknown pixel format", w, h, pix_fmt);

  init();
  pixel_format = pix_fmt;
  const TPixelFormatInformation& fi = infos();
  const auto align = [NoAlign](int64_t v) { return NoAlign ? v : (v + 15) & ~int64_t{15}; };
  const int64_t s = SampleBytes(fi);
  const int xs = fi.x_chroma_shift, ys = fi.y_chroma_shift;
  int64_t ls[4] = {};
  int64_t size = 0;
  int64_t offset1 = 0, offset2 = 0;  // planes 1 and 2 inside the main block
  switch (fi.pixel_type) {
    case PT_PLANAR: {
      const int64_t rows = (int64_t{h} + (1 << ys) - 1) >> ys << ys;  // whole chroma rows
      ls[0] = align(w * s);
      // A chroma line holds the last, partly covered position of an odd
      // width too; unaligned, ls[0] >> xs would leave it out and every row's
      // last sample would land on the next row's first. Counted in whole
      // samples: half of 202 bytes of 10-bit luma is 101 bytes, half a
      // sample short of the 51 chroma samples of that row.
      const int64_t chroma_samples = (int64_t{w} + (1 << xs) - 1) >> xs;
      const int64_t chroma_line = align(std::max((ls[0] + (1 << xs) - 1) >> xs, chroma_samples * s));
      if (fi.nb_planes == 3) {
        ls[1] = ls[2] = chroma_line;
        offset2 = ls[0] * rows;
        offset1 = offset2 + ls[2] * (rows >> ys);
        size = ls[0] * rows + 2 * ls[1] * (rows >> ys);
      } else if (fi.nb_planes == 2) {
        // One line of plane 1 holds both chroma samples of every position.
        ls[1] = 2 * chroma_line;
        offset1 = ls[0] * rows;
        size = ls[0] * rows + ls[1] * (rows >> ys);
      } else {
        return false;
      }
      break;
    }
    case PT_PACKED: {
      const int64_t pixels = (int64_t{w} + (1 << xs) - 1) >> xs << xs;  // whole chroma groups
      ls[0] = align(PackedRowBytes(pixels, fi.bpp));
      size = ls[0] * ((int64_t{h} + 1) & ~int64_t{1});
      break;
    }
    case PT_PALETTE:
      ls[0] = align(PackedRowBytes(w, fi.bpp));
      ls[1] = int64_t{4} << fi.cbits;
      offset1 = ls[0] * h;
      size = ls[0] * h + ls[1];
      break;
    case PT_HW:
      width = w;
      height = h;
      own_buffer = true;
      return false;
  }
  // Formats without alpha of their own: planar ones (alpha would be plane 3)
  // and packed ones without an alpha position (GRAY8A has one).
  const bool alpha_plane = alloc_alpha && ((fi.pixel_type == PT_PLANAR && fi.cpos[3] == 3) ||
                                           (fi.pixel_type == PT_PACKED && fi.nb_channels >= 1 && fi.cpos[3] == 255));
  int64_t alpha_size = 0;
  if (alpha_plane) {
    ls[3] = (w * s + 15) & ~int64_t{15};
    alpha_size = ls[3] * h;
  }
  if (size + kBlockSlack > kMaxBlock || alpha_size + kBlockSlack > kMaxBlock)
    return Refuse(*this, "larger than a picture can hold", w, h, pix_fmt);

  auto* block = Remembered(static_cast<uint8_t*>(g_memory.GetMem(static_cast<size_t>(size + kBlockSlack))), size);
  if (!block) return Refuse(*this, "out of memory", w, h, pix_fmt);
  uint8_t* alpha = nullptr;
  if (alpha_plane) {
    alpha = Remembered(static_cast<uint8_t*>(g_memory.GetMem(static_cast<size_t>(alpha_size + kBlockSlack))),
                       alpha_size);
    if (!alpha) {
      Release(block);
      return Refuse(*this, "out of memory", w, h, pix_fmt);
    }
  }
  data[0] = block;
  if (offset1) data[1] = block + offset1;
  if (offset2) data[2] = block + offset2;
  data[3] = alpha;
  for (int p = 0; p < 4; ++p) linesize[p] = static_cast<int32_t>(ls[p]);
  buffer_size = static_cast<int32_t>(size);
  width = w;
  height = h;
  own_buffer = true;
  return true;
}

bool TQelPictureBase::alloc_buffer(int32_t alinesize, int32_t aheight) {
  init();
  const int64_t size = int64_t{alinesize} * aheight;
  if (alinesize <= 0 || aheight <= 0 || size + kBlockSlack > kMaxBlock)
    return Refuse(*this, "no such buffer", alinesize, aheight, PFMT_NONE);
  auto* block = Remembered(static_cast<uint8_t*>(g_memory.GetMem(static_cast<size_t>(size + kBlockSlack))), size);
  if (!block) return Refuse(*this, "out of memory", alinesize, aheight, PFMT_NONE);
  data[0] = block;
  linesize[0] = alinesize;
  buffer_size = static_cast<int32_t>(size);
  height = aheight;
  own_buffer = true;
  return true;
}

void TQelPictureBase::free(bool cleanup) {
  if (own_buffer) {
    Release(data[0]);
    data[0] = nullptr;
    if (has_alpha()) {
      Release(data[3]);
      data[3] = nullptr;
    }
  }
  if (cleanup) {
    init();
    return;
  }
  for (int p = 0; p < 4; ++p) {
    data[p] = nullptr;
    linesize[p] = 0;
  }
  buffer_size = 0;
  own_buffer = false;
}

uint8_t* TQelPictureBase::plane_ptr(int plane, int32_t x, int32_t y) const {
  const int p = plane & 3;
  const TPixelFormatInformation& fi = infos();
  if (!data[p] || fi.pixel_type == PT_HW) return nullptr;
  switch (p) {
    case 0: {
      const int64_t dx = fi.pixel_type == PT_PACKED ? int64_t{x} * fi.bpp / 8 : int64_t{x} * SampleBytes(fi);
      return data[0] + int64_t{y} * linesize[0] + dx;
    }
    case 3:
      return data[3] + x + int64_t{y} * linesize[3];
    default:
      return data[p] + (int64_t{x} >> fi.x_chroma_shift) * PositionBytes(fi, p) +
             (int64_t{y} >> fi.y_chroma_shift) * linesize[p];
  }
}

void TQelPictureBase::pixel_planes(int32_t x, int32_t y, uint8_t* (&planes)[4]) const {
  for (int p = 0; p < 4; ++p) planes[p] = plane_ptr(p, x, y);
}

void TQelPictureBase::PixelOffset(int32_t X, int32_t Y) {
  const TPixelFormatInformation& fi = infos();
  if (fi.pixel_type == PT_HW) return;
  if (fi.pixel_type == PT_PLANAR) {
    for (int p = 0; p < 3; ++p)
      if (data[p]) data[p] = plane_ptr(p, X, Y);
  } else if (data[0]) {
    data[0] += int64_t{Y} * linesize[0] + int64_t{X} * fi.bpp / 8;  // the palette stays
  }
  // The alpha plane has one byte per pixel whatever the format.
  if (data[3]) data[3] += X + int64_t{Y} * linesize[3];
}

void TQelPictureBase::ShrinkToRect(const TRect& R) {
  const TRect r = IntersectRect(R, Rect());
  PixelOffset(r.Left, r.Top);
  width = r.Width();
  height = r.Height();
}

TRect TQelPictureBase::UVRect(const TRect& YRect) const {
  const int xs = infos().x_chroma_shift, ys = infos().y_chroma_shift;
  return {YRect.Left >> xs, YRect.Top >> ys, YRect.Right >> xs, YRect.Bottom >> ys};
}

int32_t TQelPictureBase::plane_height(int plane) const {
  return static_cast<int32_t>(PlaneRows(*this, plane & 3, false));
}

int32_t TQelPictureBase::plane_width(int plane) const {
  return static_cast<int32_t>(PlaneSamples(*this, plane & 3, false));
}

int64_t TQelPictureBase::plane_row_bytes(int plane) const {
  const int p = plane & 3;
  return PlaneBytes(*this, p, PlaneSamples(*this, p, false));
}

TPlaneExtent PlaneExtent(EPixelFormat f, int p, int64_t w, int64_t h) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  if (w <= 0 || h <= 0 || p < 0 || p > 3) return {};
  if (p == 3) return {h, w};
  const int xs = fi.x_chroma_shift, ys = fi.y_chroma_shift;
  switch (fi.pixel_type) {
    case PT_PLANAR:
      if (p >= fi.nb_planes) return {};
      if (p == 0) return {h, w * SampleBytes(fi)};
      return {ChromaCount(h, ys, true), ChromaCount(w, xs, true) * PositionBytes(fi, p)};
    case PT_PACKED:
      return p == 0 ? TPlaneExtent{h, PackedRowBytes(ChromaCount(w, xs, true) << xs, fi.bpp)} : TPlaneExtent{};
    case PT_PALETTE:
      return p == 0 ? TPlaneExtent{h, PackedRowBytes(w, fi.bpp)} : TPlaneExtent{};
    case PT_HW:
      break;
  }
  return {};
}

bool TQelPictureBase::fits(int32_t w, int32_t h, EPixelFormat f) const {
  if (w < 0 || h < 0 || !IsPixelFormat(f)) return false;
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  if (fi.pixel_type == PT_HW) return true;
  if (f == PFMT_NONE || fi.bpp == 0) return false;
  if (w == 0 || h == 0) return true;
  // Whether a plane's rows, from the first to the last (a negative line
  // size names them bottom up), lie in one block this unit allocated.
  const auto inside_block = [](const uint8_t* start, int64_t rows, int64_t bytes, int32_t line) {
    const int64_t step = int64_t{rows - 1} * line;
    const auto at = reinterpret_cast<uintptr_t>(start);
    return InOneBlock(at + static_cast<uintptr_t>(std::min<int64_t>(step, 0)),
                      at + static_cast<uintptr_t>(std::max<int64_t>(step, 0) + bytes));
  };
  const bool owned = own_buffer;
  for (int p = 0; p < 3; ++p) {
    const TPlaneExtent e = PlaneExtent(f, p, w, h);
    if (e.rows == 0) continue;
    if (data[p] == nullptr || Abs64(linesize[p]) < e.bytes) return false;
    if (owned && !inside_block(data[p], e.rows, e.bytes, linesize[p])) return false;
  }
  if (fi.pixel_type == PT_PALETTE) {
    if (data[1] == nullptr) return false;
    if (owned && !inside_block(data[1], 1, int64_t{4} << fi.cbits, 0)) return false;
  }
  // An alpha plane in use: the resampler and the converters take plane 3
  // whenever it is set with a line size.
  if (data[3] != nullptr && linesize[3] != 0) {
    if (Abs64(linesize[3]) < w) return false;
    if (owned && !inside_block(data[3], h, w, linesize[3])) return false;
  }
  return true;
}

bool TQelPictureBase::copy(const TQelPictureBase& src) {
  if (this == &src) return true;
  // A source that does not hold the picture it describes is refused; this
  // record stays as it was.
  if (!src.fits()) return false;
  if (is_different(src)) {
    free(true);
    bool allocated;
    if (src.pixel_format == PFMT_DXVA2_VLD) {
      const std::shared_ptr<ISurface> surface = TakeSurfaceReference(PictureSurface(src));
      TSurfaceDesc desc;
      if (!surface || surface->GetDesc(desc) != S_OK) return false;
      const bool rgb = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
      allocated = alloc(src.width, src.height, rgb ? PFMT_BGRA32 : PFMT_YUV420P, false, false);
    } else {
      allocated = alloc(src.width, src.height, src.pixel_format, src.has_alpha(), false);
    }
    if (!allocated) {
      free(true);
      return false;
    }
  }
  const TPixelFormatInformation& fi = src.infos();
  switch (fi.pixel_type) {
    case PT_PALETTE:
      CopyPlaneOf(*this, src, 0);
      if (data[1] && src.data[1]) std::memcpy(data[1], src.data[1], size_t{4} << fi.cbits);
      break;
    case PT_HW: {
      const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(src.pixel_format, pixel_format);
      if (cc && cc->Ready()) cc->Convert(src, *this, 0, height);
      break;
    }
    case PT_PLANAR:
    case PT_PACKED:
      for (int p = 0; p < 4; ++p) CopyPlaneOf(*this, src, p);
      break;
  }
  copy_extras(src);
  return true;
}

void TQelPictureBase::copy_extras(const TQelPictureBase& src) {
  main_alpha = src.main_alpha;
  blend_mode = src.blend_mode;
  sample_aspect_ratio = src.sample_aspect_ratio;
  timestamp = src.timestamp;
  duration = src.duration;
  structure = src.structure;
}

bool TQelPictureBase::is_different(const TQelPictureBase& src) const {
  for (int p = 0; p < 4; ++p)
    if (linesize[p] != src.linesize[p]) return true;
  return height != src.height || pixel_format != src.pixel_format;
}

bool TQelPictureBase::is_equivalent(const TQelPictureBase& src) const {
  return width == src.width && height == src.height && pixel_format == src.pixel_format;
}

bool TQelPictureBase::same_linesize(const TQelPictureBase& src) const {
  const int planes = infos().nb_planes;
  if (planes != src.infos().nb_planes) return false;
  for (int p = 0; p < planes && p < 4; ++p)
    if (linesize[p] != src.linesize[p]) return false;
  return true;
}

}  // namespace qel
