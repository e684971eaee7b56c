/*
 * Turns the memory of a locked surface into a temporary picture record and copies or converts it
 * into the destination. FromSurface drives this: it takes a reference, checks the description
 * against the format table, locks with retries, and lets DescribeLockedSurface set the plane
 * pointers. CopyStripe or dst.copy then serves equal formats, and a converter from the registry
 * the others. The record borrows the surface's memory, so all of this has to finish before the
 * lock guard is destroyed.
 */
#include "imagery/convert/dxva2_to_any.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "imagery/picture_base.h"

namespace qel {

namespace {

// Unlocks on every way out of the locked section.
class TSurfaceLock {
 public:
  // Takes over a lock that already succeeded; it does not lock by itself. Copying is deleted
  // because a second guard would unlock twice.
  explicit TSurfaceLock(ISurface& surface) : surface_(surface) {}
  ~TSurfaceLock() { surface_.UnlockRect(); }
  TSurfaceLock(const TSurfaceLock&) = delete;
  TSurfaceLock& operator=(const TSurfaceLock&) = delete;

 private:
  ISurface& surface_;
};

// The stripe's rows of every plane of src into dst's own memory (both of
// one format): what both pictures hold, never more.
void CopyStripe(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) {
  const TPixelFormatInformation& fi = src.infos();
  const int planes = fi.pixel_type == PT_PLANAR ? fi.nb_planes : 1;
  // The end is counted from the unclamped StartLine in 64 bits: a negative start shortens the
  // stripe instead of moving it, and a large size cannot overflow.
  const int64_t first = std::max(StartLine, 0), end = int64_t{StartLine} + std::max(StripeSize, 0);
  for (int p = 0; p < planes; ++p) {
    if (src.data[p] == nullptr || dst.data[p] == nullptr) continue;
    const int shift = fi.pixel_type == PT_PLANAR && (p == 1 || p == 2) ? fi.y_chroma_shift : 0;
    const int64_t rows = std::min(src.plane_height(p), dst.plane_height(p));
    const int64_t lo = std::min(first >> shift, rows);
    const int64_t hi = std::clamp<int64_t>((end + (int64_t{1} << shift) - 1) >> shift, lo, rows);
    // Only the pixel bytes both rows have are copied; the pitches may differ, so each side steps
    // by its own linesize.
    const int64_t bytes = std::min(src.plane_row_bytes(p), dst.plane_row_bytes(p));
    if (bytes <= 0) continue;
    for (int64_t y = lo; y < hi; ++y)
      std::memcpy(dst.data[p] + y * dst.linesize[p], src.data[p] + y * src.linesize[p], static_cast<size_t>(bytes));
  }
}

}  // namespace

// The result points into the constant table, so it stays valid and is not to be freed.
const TSurfaceFormat* FindSurfaceFormat(uint32_t format) {
  for (const TSurfaceFormat& row : SurfaceFormats)
    if (row.Format == format) return &row;
  return nullptr;
}

TQelPictureBase DescribeLockedSurface(const TSurfaceFormat& row, const TLockedRect& locked, uint32_t surface_height) {
  TQelPictureBase pic;
  auto* const P = static_cast<uint8_t*>(locked.pBits);
  const int32_t S = locked.Pitch;
  // Being 64-bit, H makes the product S * H 64-bit too. With a pitch of 2048 and a height of 1088,
  // the second plane starts at byte 2228224.
  const int64_t H = surface_height;
  pic.pixel_format = row.PixelFormat;
  pic.data[0] = P;
  pic.linesize[0] = S;
  switch (row.Layout) {
    case TSurfaceLayout::OnePlane:
      break;
    case TSurfaceLayout::TwoPlanes:
      pic.data[1] = P + S * H;
      pic.linesize[1] = S;
      break;
    case TSurfaceLayout::PlanarYVU:
    case TSurfaceLayout::PlanarYUV: {
      uint8_t* const first = P + S * H;
      // The chroma planes follow each other without a gap: at pitch 2048 and height 1088 the
      // second lies 1024 * 544 = 557056 bytes after the first.
      uint8_t* const second = first + int64_t{S / 2} * (H / 2);
      const bool yvu = row.Layout == TSurfaceLayout::PlanarYVU;
      pic.data[2] = yvu ? first : second;
      pic.data[1] = yvu ? second : first;
      pic.linesize[1] = pic.linesize[2] = S / 2;
      break;
    }
    case TSurfaceLayout::PlanarYVU9:
      pic.data[2] = P + S * H;
      pic.data[1] = pic.data[2] + int64_t{S / 4} * (H / 4);
      pic.linesize[1] = pic.linesize[2] = S / 4;
      break;
  }
  return pic;
}

const TColorConverterClass TDXVA2ToAnyConverter::Class{"TDXVA2ToAnyConverter", TDXVA2ToAnyConverter::CanConvert,
                                                       CreateConverter<TDXVA2ToAnyConverter>};

// The real surface format is known only once a picture arrives, so acceptance here is no promise
// that FromSurface will find a way to convert.
bool TDXVA2ToAnyConverter::CanConvert(EPixelFormat src, EPixelFormat dst) {
  return src == PFMT_DXVA2_VLD &&
         std::any_of(SurfaceFormats.begin(), SurfaceFormats.end(),
                     [dst](const TSurfaceFormat& row) { return row.PixelFormat == dst; });
}

TDXVA2ToAnyConverter::TDXVA2ToAnyConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float, float, float,
                                           TYUVStandard)
    : TColorConverterBase(src_pix_fmt, dst_pix_fmt) {
  if (src_pix_fmt == PFMT_DXVA2_VLD)
    SetConvert([this](const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) {
      FromSurface(src, dst, StartLine, StripeSize);
    });
}

void TDXVA2ToAnyConverter::FromSurface(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                                       int32_t StripeSize) const {
  // Our own reference for the time of the call: the picture's holder may
  // drop its own meanwhile.
  const std::shared_ptr<ISurface> surface = TakeSurfaceReference(PictureSurface(src));
  if (!surface) return;
  TSurfaceDesc desc;
  if (surface->GetDesc(desc) != S_OK || desc.Type != D3DRTYPE_SURFACE) return;
  const TSurfaceFormat* row = FindSurfaceFormat(desc.Format);
  if (row == nullptr) return;

  TLockedRect locked;
  // Starting at E_PENDING lets the first attempt run; any other answer, success or failure, ends
  // the loop at once.
  int32_t hr = E_PENDING;
  for (int attempt = 0; attempt < kLockAttempts && hr == E_PENDING; ++attempt) {
    hr = surface->LockRect(locked);
    if (hr == E_PENDING) std::this_thread::yield();
  }
  if (hr != S_OK) return;
  // Declared after the reference, so the surface is unlocked before that reference is dropped. It
  // also covers the early returns below.
  const TSurfaceLock unlock(*surface);
  // The layouts assume rows going down; nothing beyond the surface's own
  // size is read.
  if (locked.pBits == nullptr || locked.Pitch <= 0) return;
  TQelPictureBase pic = DescribeLockedSurface(*row, locked, desc.Height);
  pic.width = static_cast<int32_t>(std::min<int64_t>(src.width, desc.Width));
  pic.height = static_cast<int32_t>(std::min<int64_t>(src.height, desc.Height));
  if (pic.width <= 0 || pic.height <= 0) return;

  if (dst.pixel_format == row->PixelFormat) {
    // Into the destination's own memory; a record without any is given
    // some, as a copy would.
    if (dst.data[0] != nullptr)
      CopyStripe(pic, dst, StartLine, StripeSize);
    else
      dst.copy(pic);
    return;
  }
  // Chosen on each call, since the surface's format can differ from one picture to the next.
  const std::unique_ptr<TColorConverterBase> cc = TColorConverters::Converter(row->PixelFormat, dst.pixel_format);
  if (cc && cc->Ready()) cc->Convert(pic, dst, StartLine, StripeSize);
}

}  // namespace qel
