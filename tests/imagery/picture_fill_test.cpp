// Fills and padding of the picture record: the bytes each format receives
// for a colour, the rectangle rules (clipping, chroma positions, bits inside
// a byte) and padding as the complement of a rectangle fill, in every format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagery/convert/color_space.h"
#include "imagery/convert/rgb_to_rgb.h"
#include "imagery/picture_base.h"
#include "imagery/picture_helpers.h"
#include "imagery/row/bit_rows.h"

namespace qel {
namespace {

using test::FillBlocks;

// An owned picture that frees itself.
struct TPic : TQelPictureBase {
  TPic(int32_t w, int32_t h, EPixelFormat f, bool alpha = false) { EXPECT_TRUE(alloc(w, h, f, alpha)); }
  ~TPic() { free(); }
  TPic(const TPic&) = delete;
  std::vector<uint8_t> At(int plane, int32_t x, int32_t y, int n) const {
    const uint8_t* p = data[plane] + int64_t{y} * linesize[plane] + x * n;
    return {p, p + n};
  }
};

// Every byte of every plane's rows, line padding included, and the palette.
std::vector<uint8_t> PictureBytes(const TQelPictureBase& pic) {
  const TPixelFormatInformation& fi = pic.infos();
  std::vector<uint8_t> out;
  for (int p = 0; p < 4; ++p) {
    if (!pic.data[p]) continue;
    if (p == 1 && fi.pixel_type == PT_PALETTE) {
      out.insert(out.end(), pic.data[1], pic.data[1] + pic.linesize[1]);
      continue;
    }
    const int ys = fi.y_chroma_shift;
    const int32_t rows = p == 1 || p == 2 ? (pic.height + (1 << ys) - 1) >> ys : pic.height;
    out.insert(out.end(), pic.data[p], pic.data[p] + int64_t{rows} * pic.linesize[p]);
  }
  return out;
}

using B = std::vector<uint8_t>;

uint8_t StudioY(uint8_t r, uint8_t g, uint8_t b) {
  uint8_t y, u, v;
  RGBToYUVPixel(r, g, b, false, y, u, v);
  return y;
}

// ---- what each format receives -----------------------------------------------------

struct TPixelCase {
  EPixelFormat Format;
  uint32_t Color;  // 0xAARRGGBB
  B Pixel;         // plane 0 at (0, 0), as many bytes as given
};

TEST(PictureFill, PackedFormatsReceiveTheColourInTheirOwnLayout) {
  const TPixelCase cases[] = {
      {PFMT_BGRA32, 0x80FF0000, {0x00, 0x00, 0xFF, 0x80}},
      {PFMT_RGBA32, 0x80FF0000, {0xFF, 0x00, 0x00, 0x80}},
      {PFMT_ARGB32, 0x80102030, {0x80, 0x10, 0x20, 0x30}},
      {PFMT_ABGR32, 0x80102030, {0x80, 0x30, 0x20, 0x10}},
      {PFMT_RGB24, 0xFF0A141E, {10, 20, 30}},
      {PFMT_BGR24, 0xFF0A141E, {30, 20, 10}},
      {PFMT_RGB565LE, 0xFFFFFFFF, {0xFF, 0xFF}},
      {PFMT_RGB565BE, 0xFFFFFFFF, {0xFF, 0xFF}},
      {PFMT_RGB565LE, 0xFFFF0000, {0x00, 0xF8}},
      {PFMT_RGB565BE, 0xFFFF0000, {0xF8, 0x00}},
      {PFMT_BGR565LE, 0xFFFF0000, {0x1F, 0x00}},
      {PFMT_RGB555LE, 0xFFFF0000, {0x00, 0x7C}},
      {PFMT_BGR555BE, 0xFF0000FF, {0x7C, 0x00}},
      // 4:4:4:4 units with their alpha, in the format's byte order.
      {PFMT_ARGB444LE, 0x80FF0000, {0x00, 0x8F}},
      {PFMT_ARGB444BE, 0x80FF0000, {0x8F, 0x00}},
      {PFMT_ABGR444LE, 0xF0FF0000, {0x0F, 0xF0}},
      // 3:3:2 bytes as the converters and FFmpeg read them.
      {PFMT_RGB8, 0xFFFF0000, {0xE0}},
      {PFMT_BGR8, 0xFFFF0000, {0x07}},
      {PFMT_RGB4_BYTE, 0xFF00FF00, {0x06}},
      {PFMT_BGR4_BYTE, 0xFFFF0000, {0x01}},
      // 16-bit components hold the byte twice, alpha too.
      {PFMT_RGB48LE, 0xFF102030, {0x10, 0x10, 0x20, 0x20, 0x30, 0x30}},
      {PFMT_BGR48BE, 0xFF102030, {0x30, 0x30, 0x20, 0x20, 0x10, 0x10}},
      {PFMT_RGBA64LE, 0x40102030, {0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}},
      {PFMT_ARGB64BE, 0x40102030, {0x40, 0x40, 0x10, 0x10, 0x20, 0x20, 0x30, 0x30}},
      // Gray: studio-range luma; GRAY8A keeps its alpha byte apart.
      {PFMT_GRAY8, 0xFFFFFFFF, {235}},
      {PFMT_GRAY16LE, 0xFFFFFFFF, {235, 235}},
      {PFMT_GRAY8A, 0x7FFFFFFF, {235, 0x7F}},
      // One bit a pixel, most significant first.
      {PFMT_MONOBLACK, 0xFFFFFFFF, {0xFF}},
      {PFMT_MONOWHITE, 0xFFFFFFFF, {0x00}},
      {PFMT_MONOWHITE, 0xFF000000, {0xFF}},
      // Four bits a pixel, two to a byte.
      {PFMT_RGB4, 0xFFFF0000, {0x88}},
      {PFMT_BGR4, 0xFFFF0000, {0x11}},
  };
  for (const TPixelCase& c : cases) {
    TPic pic(8, 2, c.Format);
    FillBlocks(pic, 0x5A);
    pic.FillColor32(c.Color);
    EXPECT_EQ(pic.At(0, 0, 1, static_cast<int>(c.Pixel.size())), c.Pixel)
        << PixelFormatName(c.Format) << " " << std::hex << c.Color;
  }
}

TEST(PictureFill, PackedYuvGroupsHoldLumaAndChromaWhereTheFormatSaysSo) {
  uint8_t Y, U, V;
  RGBToYUVPixel(200, 100, 50, false, Y, U, V);
  const struct {
    EPixelFormat Format;
    B Group;
  } cases[] = {
      {PFMT_YUYV422, {Y, U, Y, V}},
      {PFMT_UYVY422, {U, Y, V, Y}},
      {PFMT_UYYVYY411, {U, Y, Y, V, Y, Y}},
      {PFMT_AYUV, {0x40, Y, U, V}},
  };
  for (const auto& c : cases) {
    TPic pic(8, 2, c.Format);
    FillBlocks(pic, 0x5A);
    pic.FillRGB(200, 100, 50, 0x40);
    EXPECT_EQ(pic.At(0, 0, 1, static_cast<int>(c.Group.size())), c.Group) << PixelFormatName(c.Format);
  }
}

TEST(PictureFill, PlanarFormatsWriteSamplesInTheirDepthAndByteOrder) {
  uint8_t Yf, Uf, Vf, Ys, Us, Vs;
  RGBToYUVPixel(255, 255, 255, true, Yf, Uf, Vf);
  RGBToYUVPixel(255, 255, 255, false, Ys, Us, Vs);
  ASSERT_EQ(Yf, 255);
  // Luma and alpha repeat their top bits (255 is the largest sample); chroma
  // is shifted, so 128 stays the middle.
  const auto luma10 = [](uint8_t v) { return static_cast<uint16_t>(v << 2 | v >> 6); };
  const struct {
    EPixelFormat Format;
    B Y, U, V;
  } cases[] = {
      {PFMT_YUV420P, {Ys}, {Us}, {Vs}},
      {PFMT_YUVJ420P, {Yf}, {Uf}, {Vf}},
      {PFMT_YUV420P10LE,
       {0xFF, 0x03},
       {static_cast<uint8_t>(Uf << 2), static_cast<uint8_t>(Uf >> 6)},
       {static_cast<uint8_t>(Vf << 2), static_cast<uint8_t>(Vf >> 6)}},
      {PFMT_YUV420P10BE,
       {0x03, 0xFF},
       {static_cast<uint8_t>(Uf >> 6), static_cast<uint8_t>(Uf << 2)},
       {static_cast<uint8_t>(Vf >> 6), static_cast<uint8_t>(Vf << 2)}},
      {PFMT_YUV444P16LE, {0xFF, 0xFF}, {0x00, Uf}, {0x00, Vf}},
      {PFMT_YUV422P9BE,
       {0x01, 0xFF},
       {static_cast<uint8_t>(Uf >> 7), static_cast<uint8_t>(Uf << 1)},
       {static_cast<uint8_t>(Vf >> 7), static_cast<uint8_t>(Vf << 1)}},
  };
  EXPECT_EQ(luma10(255), 0x3FF);
  for (const auto& c : cases) {
    TPic pic(8, 4, c.Format);
    FillBlocks(pic, 0x5A);
    pic.FillRGB(255, 255, 255, 255);
    const int n = static_cast<int>(c.Y.size());
    for (int32_t x : {0, 7}) EXPECT_EQ(pic.At(0, x, 3, n), c.Y) << PixelFormatName(c.Format) << " x " << x;
    EXPECT_EQ(pic.At(1, 0, 0, n), c.U) << PixelFormatName(c.Format);
    EXPECT_EQ(pic.At(2, 0, 0, n), c.V) << PixelFormatName(c.Format);
  }
}

TEST(PictureFill, PlanarRgbAndTwoPlaneYuvFillEachPlaneWithItsComponents) {
  TPic gbrp(4, 2, PFMT_GBRP, true);
  gbrp.FillRGB(10, 20, 30, 40);
  EXPECT_EQ(gbrp.At(0, 3, 1, 1), B{30});  // B in plane 0, G in 1, R in 2
  EXPECT_EQ(gbrp.At(1, 3, 1, 1), B{20});
  EXPECT_EQ(gbrp.At(2, 3, 1, 1), B{10});
  EXPECT_EQ(gbrp.At(3, 3, 1, 1), B{40});

  uint8_t Y, U, V;
  RGBToYUVPixel(10, 200, 30, false, Y, U, V);
  TPic nv12(4, 4, PFMT_NV12), nv21(4, 4, PFMT_NV21);
  nv12.FillRGB(10, 200, 30, 255);
  nv21.FillRGB(10, 200, 30, 255);
  EXPECT_EQ(nv12.At(0, 3, 3, 1), B{Y});
  EXPECT_EQ(nv12.At(1, 1, 1, 2), (B{U, V}));
  EXPECT_EQ(nv21.At(1, 1, 1, 2), (B{V, U}));
}

TEST(PictureFill, PaletteFormatsTakeTheNearestEntryOfTheirPalette) {
  TPic pal(4, 2, PFMT_PAL8);
  std::memset(pal.data[1], 0, static_cast<size_t>(pal.linesize[1]));
  const uint8_t red[4] = {0, 0, 250, 255}, blue[4] = {250, 0, 0, 255};  // B, G, R, A entries
  std::memcpy(pal.data[1] + 4 * 7, red, 4);
  std::memcpy(pal.data[1] + 4 * 200, blue, 4);
  pal.FillRGB(255, 0, 0, 255);
  EXPECT_EQ(pal.At(0, 3, 1, 1), B{7});
  pal.FillRGB(0, 0, 255, 255);
  EXPECT_EQ(pal.At(0, 3, 1, 1), B{200});

  // A four-entry palette is never given an index it does not have.
  TPic pal2(4, 2, PFMT_PAL2);
  std::memset(pal2.data[1], 0xFF, static_cast<size_t>(pal2.linesize[1]));
  pal2.FillRGB(0, 0, 0, 0);
  EXPECT_LT(pal2.At(0, 0, 0, 1)[0], 4);
}

TEST(PictureFill, AlphaChangesOnlyTheAlphaOfEachPixel) {
  TPic rgba(5, 3, PFMT_RGBA32);
  FillBlocks(rgba, 0x11);
  rgba.FillAlpha(0x99);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(rgba.At(0, x, y, 4), (B{0x11, 0x11, 0x11, 0x99}));

  TPic argb(5, 3, PFMT_ARGB444BE), gray(5, 3, PFMT_GRAY8A), ayuv(5, 3, PFMT_AYUV), deep(5, 3, PFMT_BGRA64LE);
  for (TPic* p : {&argb, &gray, &ayuv, &deep}) FillBlocks(*p, 0x11);
  argb.FillAlpha(0xF0);
  gray.FillAlpha(0x77);
  ayuv.FillAlpha(0x77);
  deep.FillAlpha(0x77);
  EXPECT_EQ(argb.At(0, 4, 2, 2), (B{0xF1, 0x11}));
  EXPECT_EQ(gray.At(0, 4, 2, 2), (B{0x11, 0x77}));
  EXPECT_EQ(ayuv.At(0, 4, 2, 4), (B{0x77, 0x11, 0x11, 0x11}));
  EXPECT_EQ(deep.At(0, 4, 2, 8), (B{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x77, 0x77}));

  // Formats without alpha of their own set their alpha plane, or nothing.
  TPic with(4, 2, PFMT_YUV420P, true), without(4, 2, PFMT_RGB24);
  FillBlocks(with, 0x11);
  FillBlocks(without, 0x11);
  const B before = PictureBytes(without);
  with.FillAlpha(0x42);
  without.FillAlpha(0x42);
  EXPECT_EQ(with.At(3, 3, 1, 1), B{0x42});
  EXPECT_EQ(with.At(0, 3, 1, 1), B{0x11});
  EXPECT_EQ(PictureBytes(without), before);
}

TEST(PictureFill, AFillSetsTheAlphaPlaneOfAnyFormat) {
  TPic rgb(4, 2, PFMT_RGB24, true), yuv(4, 2, PFMT_YUV420P, true);
  rgb.FillColor32(0x80000000);
  yuv.FillColor32(0x80000000);
  EXPECT_EQ(rgb.At(3, 3, 1, 1), B{0x80});
  EXPECT_EQ(yuv.At(3, 3, 1, 1), B{0x80});
}

// ---- rectangles --------------------------------------------------------------------

TEST(PictureFill, RectanglesAreClippedToThePicture) {
  TPic pic(6, 4, PFMT_RGB24);
  FillBlocks(pic, 0);
  pic.FillRGB({4, 2, 100, 100}, 1, 2, 3, 255);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(pic.At(0, x, y, 3), (x >= 4 && y >= 2 ? B{1, 2, 3} : B{0, 0, 0})) << x << "," << y;
  const B before = PictureBytes(pic);
  pic.FillRGB({-10, -10, 0, 4}, 9, 9, 9, 9);  // outside: nothing
  pic.FillRGB({7, 0, 9, 4}, 9, 9, 9, 9);
  EXPECT_EQ(PictureBytes(pic), before);
}

TEST(PictureFill, ChromaPlanesGetTheRectangleInChromaPositions) {
  TPic pic(8, 8, PFMT_YUV420P);
  FillBlocks(pic, 0);
  pic.FillRGB({1, 1, 5, 5}, 255, 255, 255, 255);
  const uint8_t y = StudioY(255, 255, 255);
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(pic.At(0, c, r, 1)[0], c >= 1 && c < 5 && r >= 1 && r < 5 ? y : 0);
  for (int p = 1; p <= 2; ++p)
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(pic.At(p, c, r, 1)[0] != 0, c < 2 && r < 2) << p << ":" << c << "," << r;

  // An odd-sized picture filled whole paints its last chroma column and row.
  TPic odd(5, 3, PFMT_YUV420P);
  FillBlocks(odd, 0);
  odd.FillRGB(255, 255, 255, 255);
  EXPECT_NE(odd.At(1, 2, 1, 1)[0], 0);
  EXPECT_NE(odd.At(2, 2, 1, 1)[0], 0);
}

TEST(PictureFill, FormatsOfLessThanAByteKeepTheirNeighbours) {
  TPic nib(5, 1, PFMT_RGB4), mono(12, 1, PFMT_MONOBLACK);
  FillBlocks(nib, 0);
  FillBlocks(mono, 0);
  nib.FillRGB({1, 0, 4, 1}, 255, 0, 0, 255);  // pixels 1 to 3: R is bit 3, pixel 1 the high nibble
  EXPECT_EQ(nib.At(0, 0, 0, 3), (B{0x80, 0x88, 0x00}));
  mono.FillRGB({3, 0, 11, 1}, 255, 255, 255, 255);
  EXPECT_EQ(mono.At(0, 0, 0, 2), (B{0x1F, 0xE0}));

  TPic yuyv(6, 1, PFMT_YUYV422);
  FillBlocks(yuyv, 0);
  yuyv.FillRGB({1, 0, 4, 1}, 255, 255, 255, 255);
  const uint8_t y = StudioY(255, 255, 255);
  // Pixel 0 keeps its luma; group 0's chroma, pixels 1 to 3 and group 1's
  // chroma are painted; pixel 4 and group 2 stay.
  const B row = yuyv.At(0, 0, 0, 12);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], y);
  EXPECT_EQ(row[4], y);
  EXPECT_EQ(row[6], y);
  EXPECT_NE(row[5], 0);
  EXPECT_EQ(row[8], 0);
  EXPECT_EQ(row[9], 0);
}

// A record whose planes do not hold its picture gets no fill, padding or
// alpha: lines shorter than the row (bit and nibble formats' bytes too), a
// plane left out, an alpha plane of short lines. Each plane is a buffer of
// rows x line size and a tail, all of which stay as they were.
TEST(PictureFill, RecordsThatDoNotHoldTheirPictureAreLeftAlone) {
  const struct {
    EPixelFormat f;
    int32_t w, h, line;  // line: shorter than a row, unless a plane is left out
    int leave_out;       // a plane left out, -1 none
  } cases[] = {{PFMT_MONOBLACK, 12, 3, 1, -1}, {PFMT_RGB4, 5, 2, 2, -1},   {PFMT_BGRA32, 4, 2, 8, -1},
               {PFMT_YUYV422, 3, 2, 6, -1},    {PFMT_YUV420P, 4, 4, 4, 2}, {PFMT_PAL8, 4, 2, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.f));
    std::vector<std::vector<uint8_t>> planes;
    TQelPictureBase pic{};
    pic.width = c.w;
    pic.height = c.h;
    pic.pixel_format = c.f;
    for (int p = 0; p < 3; ++p) {
      planes.emplace_back(size_t(c.line) * c.h + 16, 0x5A);
      if (p == c.leave_out) continue;
      pic.data[p] = planes.back().data();
      pic.linesize[p] = c.line;
    }
    const std::vector<std::vector<uint8_t>> before = planes;
    pic.FillRGB(200, 20, 90, 255);
    pic.FillPaddingRGB({1, 1, 2, 2}, 1, 2, 3, 4);
    pic.FillAlpha(pic.Rect(), 0);
    EXPECT_EQ(planes, before);
  }
  // Planes that hold the picture, with an alpha plane of lines shorter than
  // the width.
  TPic yuv(4, 2, PFMT_YUV420P);
  FillBlocks(yuv, 0);
  std::vector<uint8_t> alpha(2 * 3 + 16, 0x5A);
  yuv.data[3] = alpha.data();
  yuv.linesize[3] = 3;
  const B blank = PictureBytes(yuv);
  yuv.FillRGB(200, 20, 90, 255);
  yuv.FillAlpha(yuv.Rect(), 0);
  EXPECT_EQ(PictureBytes(yuv), blank);
  EXPECT_EQ(alpha, std::vector<uint8_t>(2 * 3 + 16, 0x5A));
  yuv.data[3] = nullptr;
  yuv.linesize[3] = 0;
}

// The converter, the fill and the bit copy keep a 4-bit pixel in one place:
// the first pixel of a byte in its low nibble.
TEST(PictureFill, FourBitPixelsLieWhereTheConverterAndTheBitCopyPutThem) {
  // Each colour sets other fields of the nibble.
  const uint8_t rgb[5][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 128, 0}, {255, 255, 255}};
  for (EPixelFormat f : {PFMT_RGB4, PFMT_BGR4}) {
    SCOPED_TRACE(PixelFormatName(f));
    const auto converted = [&](int first, int32_t n) {
      TPic src(n, 1, PFMT_RGB24), out(n, 1, f);
      std::memcpy(src.data[0], rgb[first], static_cast<size_t>(n) * 3);
      FillBlocks(out, 0);
      TRGBtoRGBConverter(PFMT_RGB24, f).Convert(src, out, 0, 1);
      return out.At(0, 0, 0, (n + 1) / 2);
    };
    const B all = converted(0, 5);
    if (f == PFMT_RGB4) {
      EXPECT_EQ(all, (B{0x18, 0x46, 0x0F}));
    }
    TPic filled(5, 1, f);
    FillBlocks(filled, 0);
    for (int32_t x = 0; x < 5; ++x) filled.FillRGB({x, 0, x + 1, 1}, rgb[x][0], rgb[x][1], rgb[x][2], 255);
    EXPECT_EQ(filled.At(0, 0, 0, 3), all);
    // Pixels 1 to 4 moved to the start of a row are those converted there.
    B moved(2, 0);
    CopyBitRow(all.data(), 4, moved.data(), 0, 16, BitOrderOf(4));
    EXPECT_EQ(moved, converted(1, 4));
  }
}

// ---- padding -----------------------------------------------------------------------

TEST(PictureFill, PaddingPaintsOnlyOutsideTheInnerRectangle) {
  TPic pic(6, 6, PFMT_RGB24);
  FillBlocks(pic, 0);
  const B blank = PictureBytes(pic);
  pic.FillPaddingRGB(pic.Rect(), 10, 20, 30, 255);
  EXPECT_EQ(PictureBytes(pic), blank);
  pic.FillPaddingAplha({1, 1, 2, 2}, 0);
  EXPECT_EQ(PictureBytes(pic), blank);

  pic.FillPaddingRGB({0, 0, 6, 4}, 10, 20, 30, 255);
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(pic.At(0, 5, y, 3), (y >= 4 ? B{10, 20, 30} : B{0, 0, 0})) << y;

  // A pad rectangle beyond the edges is clipped first: only the bands inside
  // the picture are painted, and nothing outside it.
  TPic big(6, 6, PFMT_BGRA32);
  FillBlocks(big, 0);
  big.FillPaddingRGB({-3, 2, 9, 40}, 1, 1, 1, 1);
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(big.At(0, 3, y, 4)[0], y < 2 ? 1 : 0) << y;
}

// Padding around r with one colour after a whole fill with another equals
// the other way round: the padding is exactly the complement of r, in every
// format.
TEST(PictureFill, PaddingIsTheComplementOfARectangleInEveryFormat) {
  const TRect inner{4, 4, 12, 8};
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const auto fmt = static_cast<EPixelFormat>(f);
    if (PixelFormatInfo(fmt).pixel_type == PT_HW) continue;
    TPic a(16, 12, fmt, true), b(16, 12, fmt, true);
    for (TPic* p : {&a, &b}) {
      FillBlocks(*p, 0x33);
      if (p->infos().pixel_type == PT_PALETTE)
        for (int i = 0; i < p->linesize[1]; ++i) p->data[1][i] = static_cast<uint8_t>(i * 37);
    }
    a.FillRGB(200, 20, 90, 255);
    a.FillPaddingRGB(inner, 10, 240, 30, 128);
    b.FillRGB(10, 240, 30, 128);
    b.FillRGB(inner, 200, 20, 90, 255);
    EXPECT_EQ(PictureBytes(a), PictureBytes(b)) << PixelFormatName(fmt);
  }
}

TEST(PictureFill, FullRangePlanarPaddingIsPainted) {
  for (EPixelFormat f : {PFMT_YUVJ420P, PFMT_YUVJ422P, PFMT_YUVJ444P, PFMT_YUVJ411P, PFMT_YUVJ440P, PFMT_YUVJ422P16LE,
                         PFMT_YUVJ411P16LE}) {
    TPic pic(16, 8, f);
    FillBlocks(pic, 0);
    pic.FillPaddingRGB({0, 0, 16, 4}, 255, 255, 255, 255);
    EXPECT_EQ(pic.At(0, 0, 7, 1), B{0xFF}) << PixelFormatName(f);
    EXPECT_EQ(pic.At(0, 0, 3, 1), B{0x00}) << PixelFormatName(f);
  }
}

TEST(PictureFill, ColoursInOtherFormsReachFillRGB) {
  TPic a(2, 2, PFMT_RGB24), b(2, 2, PFMT_RGB24);
  FillBlocks(a, 0);
  FillBlocks(b, 0);
  a.FillColor(0x00302010, 255);  // VCL colour: red in the low byte
  EXPECT_EQ(a.At(0, 1, 1, 3), (B{0x10, 0x20, 0x30}));
  SetSystemColorResolver([](uint32_t) -> uint32_t { return 0x00445566; });
  a.FillColor(0xFF000018, 255);
  SetSystemColorResolver(nullptr);
  EXPECT_EQ(a.At(0, 1, 1, 3), (B{0x66, 0x55, 0x44}));
  uint8_t R, G, B_;
  YUVToRGBPixel(120, 90, 200, true, R, G, B_);
  a.FillYUV(120, 90, 200, 255, true);
  b.FillRGB(R, G, B_, 255);
  EXPECT_EQ(PictureBytes(a), PictureBytes(b));
  a.FillPaddingYUV({0, 0, 2, 1}, 16, 128, 128, 255, false);
  EXPECT_EQ(a.At(0, 0, 1, 3), (B{0, 0, 0}));
  a.FillPaddingColor32({0, 0, 2, 1}, 0xFF0000FF);
  EXPECT_EQ(a.At(0, 0, 1, 3), (B{0, 0, 0xFF}));
}

}  // namespace
}  // namespace qel
