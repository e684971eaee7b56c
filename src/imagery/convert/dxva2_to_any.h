#pragma once
// TDXVA2ToAnyConverter reads hardware-decoded surfaces back into ordinary
// pictures. A PFMT_DXVA2_VLD picture holds no pixels: plane 3 carries the
// surface (PictureSurface). Each Convert locks the surface, describes the
// locked memory as a picture in the surface's own layout (SurfaceFormats),
// and copies that into the destination when the formats agree, or converts
// it through a converter of the registry otherwise. Registered sixth.
//
// Every failure (no surface, a failed description, another resource type, a
// surface format not in the table, a lock still refused after six tries, no
// ready converter) leaves the destination untouched and reports nothing.
// The surface is unlocked on every path, also when the conversion raises.
// Only what lies inside both the surface's description and the source
// picture's size is read, and only the destination's own memory is written.
//
// Thread rules: immutable after construction. One Convert locks the whole
// surface, so stripes of one picture cannot run side by side: the converter
// is not Sliceable.
#include <array>
#include <cstdint>

#include "imagery/convert/color_converters.h"
#include "components/surface.h"

namespace qel {

// How a surface format lays its planes out in the locked memory (P the
// first byte, S the pitch, H the surface's height).
enum class TSurfaceLayout : uint8_t {
  OnePlane,      // plane 0 = P
  TwoPlanes,     // plane 1 = P + S*H, pitch S
  PlanarYVU,     // plane 2 = P + S*H, then plane 1, both pitch S/2
  PlanarYUV,     // plane 1 = P + S*H, then plane 2, both pitch S/2
  PlanarYVU9,    // plane 2 = P + S*H, then plane 1, both pitch S/4, a quarter high
};

struct TSurfaceFormat {
  uint32_t Format;  // a D3DFORMAT value or four-character code
  EPixelFormat PixelFormat;
  TSurfaceLayout Layout;
};

// Searched in this order.
inline constexpr std::array<TSurfaceFormat, 17> SurfaceFormats = {{
    {MakeFourCC('N', 'V', '1', '2'), PFMT_NV12, TSurfaceLayout::TwoPlanes},
    {D3DFMT_A8R8G8B8, PFMT_BGRA32, TSurfaceLayout::OnePlane},
    {D3DFMT_X8R8G8B8, PFMT_BGRA32, TSurfaceLayout::OnePlane},
    {D3DFMT_A1R5G5B5, PFMT_RGB555LE, TSurfaceLayout::OnePlane},
    {D3DFMT_X1R5G5B5, PFMT_RGB555LE, TSurfaceLayout::OnePlane},
    {D3DFMT_R5G6B5, PFMT_RGB565LE, TSurfaceLayout::OnePlane},
    {MakeFourCC('U', 'Y', 'V', 'Y'), PFMT_UYVY422, TSurfaceLayout::OnePlane},
    {MakeFourCC('Y', 'U', 'Y', '2'), PFMT_YUYV422, TSurfaceLayout::OnePlane},
    {D3DFMT_R8G8B8, PFMT_BGR24, TSurfaceLayout::OnePlane},
    {D3DFMT_R3G3B2, PFMT_RGB8, TSurfaceLayout::OnePlane},
    {D3DFMT_A8B8G8R8, PFMT_RGBA32, TSurfaceLayout::OnePlane},
    {D3DFMT_X8B8G8R8, PFMT_RGBA32, TSurfaceLayout::OnePlane},
    {MakeFourCC('Y', 'V', '1', '2'), PFMT_YUV420P, TSurfaceLayout::PlanarYVU},
    {MakeFourCC('I', '4', '2', '0'), PFMT_YUV420P, TSurfaceLayout::PlanarYUV},
    {MakeFourCC('I', 'Y', 'U', 'V'), PFMT_YUV420P, TSurfaceLayout::PlanarYUV},
    {MakeFourCC('Y', 'V', 'U', '9'), PFMT_YUV410P, TSurfaceLayout::PlanarYVU9},
    {MakeFourCC('A', 'Y', 'U', 'V'), PFMT_AYUV, TSurfaceLayout::OnePlane},
}};

// The first row for a surface format; null when none.
const TSurfaceFormat* FindSurfaceFormat(uint32_t format);

// A picture record over locked surface memory in the row's layout: pixel
// format, planes and line sizes; size 0 x 0 (the caller sets it).
TQelPictureBase DescribeLockedSurface(const TSurfaceFormat& row, const TLockedRect& locked, uint32_t surface_height);

class TDXVA2ToAnyConverter : public TColorConverterBase {
 public:
  static const TColorConverterClass Class;
  // The source is PFMT_DXVA2_VLD and the destination the pixel format of a
  // row of SurfaceFormats.
  static bool CanConvert(EPixelFormat src, EPixelFormat dst);

  TDXVA2ToAnyConverter(EPixelFormat src_pix_fmt, EPixelFormat dst_pix_fmt, float brightness = 0, float contrast = 1,
                       float saturation = 1, TYUVStandard Standard = BT601_7_2011);

  bool Sliceable() const override { return false; }

  // How often a lock is tried while the surface answers "still busy".
  static constexpr int kLockAttempts = 6;

 private:
  void FromSurface(const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine, int32_t StripeSize) const;
};

}  // namespace qel
