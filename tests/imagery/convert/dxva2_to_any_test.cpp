// The surface converter on in-memory surfaces: the format table and its
// layouts, read-back by copy and through a second converter, the six lock
// attempts, the unlock and the surface reference on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "imagery/convert/dxva2_to_any.h"
#include "imagery/picture_helpers.h"

namespace qel {
namespace {

using test::TScopedPicture;

// A surface of w x h whose memory holds every plane of its format (rows
// bytes per row), filled with a pattern, and a picture that carries it.
struct TSurfacePicture {
  std::shared_ptr<TMemorySurface> surface;
  TQelPictureBase pic;
  TSurfacePicture(uint32_t format, uint32_t w, uint32_t h, int32_t pitch, uint32_t rows)
      : surface(std::make_shared<TMemorySurface>(format, w, h, pitch, rows)) {
    for (size_t i = 0; i < surface->Size(); ++i) surface->Bits()[i] = static_cast<uint8_t>(i * 7 + i / 64);
    pic.pixel_format = PFMT_DXVA2_VLD;
    pic.width = static_cast<int32_t>(w);
    pic.height = static_cast<int32_t>(h);
    SetPictureSurface(pic, surface.get());
  }
};

std::unique_ptr<TColorConverterBase> Reader(EPixelFormat dst) {
  auto cc = TColorConverters::Converter(PFMT_DXVA2_VLD, dst);
  EXPECT_TRUE(cc && cc->Ready());
  return cc;
}


TEST(Dxva2Converter, TableRowsGiveTheirPlaneLayouts) {
  uint8_t base[1];
  const TLockedRect locked{64, base};  // pitch 64, surface 8 rows high
  const struct {
    uint32_t format;
    EPixelFormat pix;
    ptrdiff_t off1, off2;
    int32_t ls1, ls2;
  } rows[] = {
      {MakeFourCC('N', 'V', '1', '2'), PFMT_NV12, 512, -1, 64, 0},
      {D3DFMT_A8R8G8B8, PFMT_BGRA32, -1, -1, 0, 0},
      {D3DFMT_X8R8G8B8, PFMT_BGRA32, -1, -1, 0, 0},
      {D3DFMT_A1R5G5B5, PFMT_RGB555LE, -1, -1, 0, 0},
      {D3DFMT_X1R5G5B5, PFMT_RGB555LE, -1, -1, 0, 0},
      {D3DFMT_R5G6B5, PFMT_RGB565LE, -1, -1, 0, 0},
      {MakeFourCC('U', 'Y', 'V', 'Y'), PFMT_UYVY422, -1, -1, 0, 0},
      {MakeFourCC('Y', 'U', 'Y', '2'), PFMT_YUYV422, -1, -1, 0, 0},
      {D3DFMT_R8G8B8, PFMT_BGR24, -1, -1, 0, 0},
      {D3DFMT_R3G3B2, PFMT_RGB8, -1, -1, 0, 0},
      {D3DFMT_A8B8G8R8, PFMT_RGBA32, -1, -1, 0, 0},
      {D3DFMT_X8B8G8R8, PFMT_RGBA32, -1, -1, 0, 0},
      {MakeFourCC('Y', 'V', '1', '2'), PFMT_YUV420P, 512 + 32 * 4, 512, 32, 32},  // V first
      {MakeFourCC('I', '4', '2', '0'), PFMT_YUV420P, 512, 512 + 32 * 4, 32, 32},
      {MakeFourCC('I', 'Y', 'U', 'V'), PFMT_YUV420P, 512, 512 + 32 * 4, 32, 32},
      {MakeFourCC('Y', 'V', 'U', '9'), PFMT_YUV410P, 512 + 16 * 2, 512, 16, 16},  // a quarter of the pitch and height
      {MakeFourCC('A', 'Y', 'U', 'V'), PFMT_AYUV, -1, -1, 0, 0},
  };
  ASSERT_EQ(std::size(rows), SurfaceFormats.size());
  for (size_t i = 0; i < SurfaceFormats.size(); ++i) {
    const auto& want = rows[i];
    const TSurfaceFormat& row = SurfaceFormats[i];
    SCOPED_TRACE(PixelFormatName(want.pix));
    EXPECT_EQ(row.Format, want.format);
    EXPECT_EQ(row.PixelFormat, want.pix);
    EXPECT_EQ(FindSurfaceFormat(want.format), &row);
    EXPECT_TRUE(TDXVA2ToAnyConverter::CanConvert(PFMT_DXVA2_VLD, want.pix));
    const TQelPictureBase pic = DescribeLockedSurface(row, locked, 8);
    EXPECT_EQ(pic.pixel_format, want.pix);
    EXPECT_EQ(pic.data[0], base);
    EXPECT_EQ(pic.linesize[0], 64);
    EXPECT_EQ(pic.data[1] ? pic.data[1] - base : -1, want.off1);
    EXPECT_EQ(pic.data[2] ? pic.data[2] - base : -1, want.off2);
    EXPECT_EQ(pic.linesize[1], want.ls1);
    EXPECT_EQ(pic.linesize[2], want.ls2);
    EXPECT_EQ(pic.width, 0);
  }
  EXPECT_EQ(FindSurfaceFormat(MakeFourCC('N', 'V', '2', '1')), nullptr);
  EXPECT_FALSE(TDXVA2ToAnyConverter::CanConvert(PFMT_DXVA2_VLD, PFMT_RGB24));
  EXPECT_FALSE(TDXVA2ToAnyConverter::CanConvert(PFMT_NV12, PFMT_NV12));
  // Registered sixth: the class the registry makes for surfaces.
  ASSERT_GE(TColorConverters::Classes().size(), 6u);
  EXPECT_EQ(TColorConverters::Classes()[5], &TDXVA2ToAnyConverter::Class);
  EXPECT_EQ(TColorConverters::ConverterClass(PFMT_DXVA2_VLD, PFMT_BGRA32), &TDXVA2ToAnyConverter::Class);
  EXPECT_FALSE(TDXVA2ToAnyConverter(PFMT_DXVA2_VLD, PFMT_BGRA32).Sliceable());
}

TEST(Dxva2Converter, SameFormatIsCopiedIntoTheDestinationsOwnMemory) {
  TSurfacePicture x8(D3DFMT_X8R8G8B8, 6, 4, 32, 4);
  TScopedPicture dst(6, 4, PFMT_BGRA32);
  uint8_t* const before = dst.p.data[0];
  Reader(PFMT_BGRA32)->Convert(x8.pic, dst.p, 0, 4);
  EXPECT_EQ(dst.p.data[0], before);
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(std::memcmp(dst.p.data[0] + y * dst.p.linesize[0], x8.surface->Bits() + y * 32, 24), 0);

  // YV12 keeps V before U: the copy puts them back in their planes. Only
  // the stripe's lines are written.
  TSurfacePicture yv12(MakeFourCC('Y', 'V', '1', '2'), 8, 4, 16, 6);
  TScopedPicture yuv(8, 4, PFMT_YUV420P);
  test::FillBlocks(yuv.p, 0xA5);
  Reader(PFMT_YUV420P)->Convert(yv12.pic, yuv.p, 2, 2);
  const uint8_t* bits = yv12.surface->Bits();
  EXPECT_EQ(yuv.p.data[0][0], 0xA5);
  EXPECT_EQ(std::memcmp(yuv.p.data[0] + 2 * yuv.p.linesize[0], bits + 2 * 16, 8), 0);
  EXPECT_EQ(std::memcmp(yuv.p.data[2] + yuv.p.linesize[2], bits + 64 + 8, 4), 0);           // V: first behind Y
  EXPECT_EQ(std::memcmp(yuv.p.data[1] + yuv.p.linesize[1], bits + 64 + 16 + 8, 4), 0);      // U: behind V
  EXPECT_EQ(yuv.p.data[1][0], 0xA5);
}

TEST(Dxva2Converter, OtherFormatsGoThroughTheRegistrysConverter) {
  // NV12 surface to YUV420P: the YUV-to-YUV converter on the surface's planes.
  TSurfacePicture nv12(MakeFourCC('N', 'V', '1', '2'), 16, 8, 32, 12);
  TScopedPicture got(16, 8, PFMT_YUV420P), want(16, 8, PFMT_YUV420P);
  Reader(PFMT_YUV420P)->Convert(nv12.pic, got.p, 0, 8);
  TQelPictureBase planes;
  planes.pixel_format = PFMT_NV12;
  planes.width = 16;
  planes.height = 8;
  planes.data[0] = nv12.surface->Bits();
  planes.data[1] = nv12.surface->Bits() + 32 * 8;
  planes.linesize[0] = planes.linesize[1] = 32;
  const auto cc = TColorConverters::Converter(PFMT_NV12, PFMT_YUV420P);
  EXPECT_EQ(TColorConverters::ConverterClass(PFMT_NV12, PFMT_YUV420P)->ClassName, std::string("TYUVtoYUVConverter"));
  cc->Convert(planes, want.p, 0, 8);
  EXPECT_TRUE(test::SamePixels(got.p, want.p));
  EXPECT_FALSE(nv12.surface->Locked());
  EXPECT_EQ(nv12.surface->UnlockCalls(), 1);

  // A picture larger than its surface reads only what the surface holds.
  TSurfacePicture small(D3DFMT_A8R8G8B8, 4, 2, 16, 2);
  small.pic.width = 64;
  small.pic.height = 64;
  TScopedPicture big(64, 64, PFMT_BGRA32);
  test::FillBlocks(big.p, 0xA5);
  Reader(PFMT_BGRA32)->Convert(small.pic, big.p, 0, 64);
  EXPECT_EQ(std::memcmp(big.p.data[0] + big.p.linesize[0], small.surface->Bits() + 16, 16), 0);
  EXPECT_EQ(big.p.data[0][16], 0xA5);
  EXPECT_EQ(big.p.data[0][2 * big.p.linesize[0]], 0xA5);
}

TEST(Dxva2Converter, ABusySurfaceIsTriedSixTimes) {
  const struct {
    int pending;
    bool read;
  } cases[] = {{10, false}, {6, false}, {5, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    TSurfacePicture s(D3DFMT_X8R8G8B8, 4, 4, 16, 4);
    s.surface->SetPendingLocks(c.pending);
    TScopedPicture dst(4, 4, PFMT_BGRA32);
    test::FillBlocks(dst.p, 0xA5);
    Reader(PFMT_BGRA32)->Convert(s.pic, dst.p, 0, 4);
    EXPECT_EQ(s.surface->LockCalls(), std::min(c.pending + 1, TDXVA2ToAnyConverter::kLockAttempts));
    EXPECT_EQ(s.surface->UnlockCalls(), c.read ? 1 : 0);
    EXPECT_FALSE(s.surface->Locked());
    EXPECT_EQ(test::AllBytes(dst.p, 0xA5), !c.read);
  }
}

// Every way out leaves the destination as it was (unless it read), the
// surface unlocked and its reference count where it was.
TEST(Dxva2Converter, EveryFailureLeavesTheDestinationAndTheSurfaceAsTheyWere) {
  // A pair of the table for which the registry has no ready converter.
  EPixelFormat unready = PFMT_NONE;
  for (const TSurfaceFormat& row : SurfaceFormats) {
    const auto cc = TColorConverters::Converter(row.PixelFormat, PFMT_NV12);
    if (row.PixelFormat != PFMT_NV12 && (!cc || !cc->Ready())) unready = row.PixelFormat;
  }
  ASSERT_NE(unready, PFMT_NONE);
  uint32_t unready_format = 0;
  for (const TSurfaceFormat& row : SurfaceFormats)
    if (row.PixelFormat == unready) unready_format = row.Format;

  const struct {
    const char* what;
    uint32_t format;
    void (*program)(TMemorySurface&, TQelPictureBase&);
    bool locks;
  } cases[] = {
      {"no surface", D3DFMT_X8R8G8B8, [](TMemorySurface&, TQelPictureBase& p) { SetPictureSurface(p, nullptr); }, false},
      {"description fails", D3DFMT_X8R8G8B8, [](TMemorySurface& s, TQelPictureBase&) { s.SetDescResult(E_FAIL); },
       false},
      {"a texture", D3DFMT_X8R8G8B8, [](TMemorySurface& s, TQelPictureBase&) { s.SetType(D3DRTYPE_TEXTURE); }, false},
      {"unknown format", MakeFourCC('N', 'V', '2', '1'), [](TMemorySurface&, TQelPictureBase&) {}, false},
      {"lock fails", D3DFMT_X8R8G8B8, [](TMemorySurface& s, TQelPictureBase&) { s.SetLockResult(E_FAIL); }, false},
      {"no ready converter", unready_format, [](TMemorySurface&, TQelPictureBase&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSurfacePicture s(c.format, 8, 8, 32, 16);
    c.program(*s.surface, s.pic);
    TScopedPicture dst(8, 8, PFMT_NV12);
    test::FillBlocks(dst.p, 0xA5);
    const long refs = s.surface.use_count();
    TDXVA2ToAnyConverter(PFMT_DXVA2_VLD, PFMT_NV12).Convert(s.pic, dst.p, 0, 8);
    EXPECT_EQ(s.surface.use_count(), refs);
    EXPECT_TRUE(test::AllBytes(dst.p, 0xA5));
    EXPECT_FALSE(s.surface->Locked());
    EXPECT_EQ(s.surface->UnlockCalls(), c.locks ? 1 : 0);
  }

  // A successful read keeps the balance too.
  TSurfacePicture ok(D3DFMT_X8R8G8B8, 8, 8, 32, 8);
  TScopedPicture dst(8, 8, PFMT_BGRA32);
  const long refs = ok.surface.use_count();
  Reader(PFMT_BGRA32)->Convert(ok.pic, dst.p, 0, 8);
  EXPECT_EQ(ok.surface.use_count(), refs);
  EXPECT_EQ(ok.surface->LockCalls(), ok.surface->UnlockCalls());
}

// A second converter that raises while the surface is locked: the surface
// is still unlocked.
TEST(Dxva2Converter, ARaisingConversionStillUnlocks) {
  ASSERT_EQ(TColorConverters::ConverterClass(PFMT_AYUV, PFMT_NV12), nullptr);
  ASSERT_TRUE(TColorConverters::RegisterConverter(&test::kRaisingConverter));
  TSurfacePicture s(MakeFourCC('A', 'Y', 'U', 'V'), 8, 8, 32, 8);
  TScopedPicture dst(8, 8, PFMT_NV12);
  const long refs = s.surface.use_count();
  EXPECT_THROW(Reader(PFMT_NV12)->Convert(s.pic, dst.p, 0, 8), std::runtime_error);
  TColorConverters::UnRegisterConverter(&test::kRaisingConverter);
  EXPECT_FALSE(s.surface->Locked());
  EXPECT_EQ(s.surface->UnlockCalls(), 1);
  EXPECT_EQ(s.surface.use_count(), refs);
}

}  // namespace
}  // namespace qel
