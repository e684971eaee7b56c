// The picture object: zero-copy QImage views, drawing with QPainter on
// offscreen images by blend mode, assignment between the picture holders.
#include "imagery_qt/qel_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>
#include <vector>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_subtitle.h"
#include "imagery/bitmap32.h"
#include "imagery_qt/picture_view.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

// A QImage of a given size starts with undefined pixels, so the fill is what makes "nothing was
// drawn" testable.
QImage Canvas(int w, int h, QColor fill = Qt::white) {
  QImage c(w, h, QImage::Format_ARGB32);
  c.fill(fill);
  return c;
}

// A view must be a window on the picture's own memory, in both directions: the picture's colour
// shows in the view, and painting on the writable view changes the picture. Planar YUV has no
// matching QImage layout and gives a null view.
TEST(PictureView, ViewsShareThePicturesBits) {
  for (EPixelFormat f : {PFMT_BGRA32, PFMT_BGR24, PFMT_RGB24}) {
    TQelPicture pic(7, 3, f, false);
    pic.Clear(0xFF102030);
    const QImage view = PictureView(pic.picture(), true);
    ASSERT_FALSE(view.isNull()) << PixelFormatName(f);
    EXPECT_EQ(view.constBits(), pic.picture().data[0]) << PixelFormatName(f);
    // The view has to take over the picture's own line size; seven 24-bit pixels take 21 bytes,
    // which is no multiple of QImage's usual four.
    EXPECT_EQ(view.bytesPerLine(), pic.picture().linesize[0]);
    EXPECT_EQ(view.pixelColor(6, 2), QColor(0x10, 0x20, 0x30)) << PixelFormatName(f);
    QImage writable = WritablePictureView(pic.picture(), true);
    {
      QPainter p(&writable);
      p.fillRect(0, 0, 1, 1, QColor(0xAA, 0xBB, 0xCC));
    }
    // Checked after painting, because a QImage that detaches on writing would move to memory of
    // its own and leave the picture unchanged. constBits() itself never detaches.
    EXPECT_EQ(writable.constBits(), pic.picture().data[0]);
    EXPECT_EQ(pic.picture().pixel_bgra(0, 0), (TBGRA{0xCC, 0xBB, 0xAA, 255})) << PixelFormatName(f);
  }
  TQelPicture yuv(4, 4, PFMT_YUV420P, false);
  EXPECT_TRUE(PictureView(yuv.picture(), true).isNull());
}

// One half-transparent red picture, drawn on white under each mode. BM_ALPHAIGNORE paints it
// opaque, BM_ALPHAOVER uses the pixels' alpha, and BM_ALPHAMASTER uses only main_alpha, so 255
// gives full red and 0 leaves white. With alpha 128, green becomes 255 * (255 - 128) / 255 = 127.
TEST(PictureRender, BlendModesDecideHowThePictureIsDrawn) {
  TQelPicture pic(4, 4, PFMT_BGRA32, false);
  pic.Clear(0x80FF0000);  // red at half alpha
  const struct {
    EBlendingMode Blend;
    uint8_t Master;
    QColor Expected;
  } cases[] = {
      {BM_ALPHAIGNORE, 255, QColor(255, 0, 0)},
      {BM_ALPHAOVER, 255, QColor(255, 127, 127)},
      {BM_ALPHAMASTER, 255, QColor(255, 0, 0)},
      {BM_ALPHAMASTER, 0, QColor(255, 255, 255)},
      {BM_ALPHAXOR, 255, QColor(255, 255, 255)},  // not drawn
  };
  for (const auto& c : cases) {
    pic.picture().blend_mode = c.Blend;
    pic.picture().main_alpha = c.Master;
    QImage canvas = Canvas(10, 10);
    {
      QPainter p(&canvas);
      // The 4x4 picture covers pixels 3 to 6 each way, so (4, 4) lies inside and (1, 1) outside.
      pic.RenderTo(p, 3, 3);
    }
    const QColor got = canvas.pixelColor(4, 4);
    EXPECT_NEAR(got.red(), c.Expected.red(), 2) << c.Blend;
    EXPECT_NEAR(got.green(), c.Expected.green(), 2) << c.Blend << "/" << int(c.Master);
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));
  }
}

// Sources that are not BGRA32 are converted for drawing. The limits on blue and red leave room for
// the losses of YUV.
TEST(PictureRender, OtherFormatsAreDrawnThroughBgra32AndStretched) {
  for (EPixelFormat f : {PFMT_YUV420P, PFMT_RGB24, PFMT_YUYV422}) {
    TQelPicture pic(8, 8, f, false);
    pic.Clear(0xFF0000FF);
    pic.picture().blend_mode = BM_ALPHAIGNORE;
    QImage canvas = Canvas(20, 20);
    {
      QPainter p(&canvas);
      pic.RenderTo(p, TRect{2, 2, 18, 18});
      // The first call starts at column 2, so only this one can colour (0, 0); neither reaches
      // (19, 19).
      pic.RenderTo(p, TRect{0, 0, 4, 4}, TRect{0, 0, 2, 2}, true);
    }
    const QColor mid = canvas.pixelColor(10, 10);
    EXPECT_GT(mid.blue(), 230) << PixelFormatName(f);
    EXPECT_LT(mid.red(), 25) << PixelFormatName(f);
    EXPECT_NE(canvas.pixelColor(0, 0), QColor(Qt::white)) << PixelFormatName(f);
    EXPECT_EQ(canvas.pixelColor(19, 19), QColor(Qt::white));
  }
}

// Rendering returns nothing and throws nothing; a failure shows only as one debug line. The text
// depends on the path taken: the initial blend mode gives the first message, BM_ALPHAOVER the
// second, and a missing conversion names the picture's size and format.
TEST(PictureRender, DrawingFailuresAreReportedAndDrawNothing) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& l) { lines.push_back(l); });
  TQelPicture pic(4, 4, PFMT_BGRA32, false);
  // This painter was never begun on a device, so whatever is drawn with it fails.
  QPainter idle;
  pic.RenderTo(idle, 0, 0);
  pic.picture().blend_mode = BM_ALPHAOVER;
  pic.RenderTo(idle, 0, 0);
  TQelPicture gray(4, 4, PFMT_GRAY8, false);  // no converter to BGRA32
  QImage canvas = Canvas(4, 4);
  {
    QPainter p(&canvas);
    gray.RenderTo(p, 0, 0);
  }
  // Removed before the first assertion, which may leave the test early, since the hook refers to
  // the local vector.
  SetDebugOutputHook(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "StretchDIBits error");
  EXPECT_EQ(lines[1], "AlphaBlend failed");
  EXPECT_NE(lines[2].find("4x4 - GRAY8"), std::string::npos);
  EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::white));
}

// With equal formats, planes are copied directly and the alpha plane only if both sides have one.
// With different formats a converter is needed, and its absence raises an exception instead of
// leaving a half-filled picture.
TEST(PictureAssign, PicturesOfOneFormatCopyOnlyThePlanesBothHave) {
  TQelPicture with_alpha(6, 4, PFMT_YUV420P, true), plain(6, 4, PFMT_YUV420P, false);
  with_alpha.Clear(0x40FF8000);
  with_alpha.picture().main_alpha = 99;
  TQelPicture a;
  a.Assign(&with_alpha, PFMT_YUV420P, false);  // no alpha plane to copy into
  EXPECT_FALSE(a.picture().has_alpha());
  // The master alpha travels with the picture even when the alpha plane does not.
  EXPECT_EQ(a.main_alpha(), 99);
  // A 4:2:0 picture six pixels wide has three chroma samples a row, hence three bytes.
  EXPECT_EQ(std::memcmp(a.picture().plane_ptr(1, 0, 0), with_alpha.picture().plane_ptr(1, 0, 0), 3), 0);
  TQelPicture b(6, 4, PFMT_YUV420P, true);
  b.Clear(0x11000000);
  b.Assign(&plain, PFMT_YUV420P, true);  // the source has none
  // The old alpha survives: assigning a source without alpha does not reset the target's plane to
  // opaque.
  EXPECT_EQ(*b.picture().plane_ptr(3, 5, 3), 0x11);

  // A palette is copied once, not as rows.
  TQelPicture pal(300, 200, PFMT_PAL8, false), copy;
  // The palette is 256 entries of 4 bytes. Treating plane 1 as 200 rows, one for each line of the
  // picture, would run far past these 1024 bytes.
  std::memset(pal.picture().data[1], 7, 1024);
  copy.Assign(&pal, PFMT_PAL8, false);
  EXPECT_EQ(copy.picture().data[1][1023], 7);

  // Another format converts; a pair without a converter raises.
  TQelPicture rgb;
  rgb.Assign(&with_alpha, PFMT_BGRA32, false);
  EXPECT_EQ(rgb.pixel_format(), PFMT_BGRA32);
  EXPECT_GT(rgb.picture().pixel_bgra(2, 2).R, 240);
  // The overload for picture objects and, below, the one for picture records must both refuse the
  // pair.
  EXPECT_THROW(rgb.Assign(&with_alpha, PFMT_YUV444P, false), EAssertionFailed);
  try {
    rgb.Assign(with_alpha.picture(), PFMT_YUV444P);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can't find a proper color space conversion.");
  }
}

// Takes one translucent colour through each holder: QImage to picture, then picture to QImage and
// to bitmap, and back from the bitmap.
TEST(PictureAssign, ImagesAndBitmapsComeInAndGoOut) {
  QImage img(5, 3, QImage::Format_ARGB32);
  img.fill(QColor(10, 200, 30, 100));
  TQelPicture bgra(img, PFMT_BGRA32, true), rgb(img, PFMT_RGB24, true), yuv(img, PFMT_YUV420P, false);
  EXPECT_EQ(bgra.picture().pixel_bgra(4, 2), (TBGRA{30, 200, 10, 100}));
  // RGB24 has no alpha in its pixels, so the pixel reads as opaque; the 100 is kept in the
  // separate plane checked next.
  EXPECT_EQ(rgb.picture().pixel_bgra(4, 2), (TBGRA{30, 200, 10, 255}));
  EXPECT_EQ(*rgb.picture().plane_ptr(3, 4, 2), 100);  // the image's alpha in the alpha plane
  EXPECT_EQ(yuv.pixel_format(), PFMT_YUV420P);
  EXPECT_GT(yuv.picture().pixel_bgra(1, 1).G, 180);

  QImage out;
  yuv.AssignTo(out);
  EXPECT_EQ(out.size(), QSize(5, 3));
  EXPECT_GT(out.pixelColor(1, 1).green(), 180);
  EXPECT_EQ(out.pixelColor(1, 1).alpha(), 255);

  TBitmap32 bmp;
  yuv.AssignTo(&bmp);
  ASSERT_EQ(bmp.Width(), 5);
  // Byte 1 of a B, G, R, A pixel is green.
  EXPECT_GT(bmp.ScanLine(1)[1], 180);
  bmp.MasterAlpha = 50;
  bmp.DrawMode = dmBlend;
  TQelPicture from_bmp(&bmp, PFMT_YUV420P, false);
  // The bitmap's MasterAlpha becomes the picture's main_alpha even though the pixels are converted
  // to YUV.
  EXPECT_EQ(from_bmp.main_alpha(), 50);
  EXPECT_GT(from_bmp.picture().pixel_bgra(1, 1).G, 170);
  EXPECT_THROW(TQelPicture(&bmp, PFMT_GRAY8, false), EAssertionFailed);
}

// A mapped picture or a reference borrows its planes. Destroying it must not free them, and
// whoever owns the memory has to outlive it.
TEST(PictureAssign, MapsShareMemoryAndOwnNothing) {
  TBitmap32 bmp;
  ASSERT_TRUE(bmp.SetSize(4, 2));
  bmp.DrawMode = dmTransparent;
  auto mapped = std::make_unique<TQelPicture>();
  mapped->Map(&bmp);
  EXPECT_EQ(mapped->picture().data[0], bmp.Bits());
  // The bitmap's draw mode is translated into a blend mode: dmTransparent becomes BM_ALPHAMASTER.
  EXPECT_EQ(mapped->picture().blend_mode, BM_ALPHAMASTER);
  EXPECT_FALSE(mapped->own_buffer());
  TQelPicture owner(4, 2, PFMT_RGB24, false);
  {
    TQelPicture share;
    share.Map(&owner);
    EXPECT_EQ(share.picture().data[0], owner.picture().data[0]);
  }  // the share goes; the owner's planes stay
  // Writes to the owner's planes after the share is destroyed, which would touch released memory
  // had the share freed them.
  owner.Clear(0xFF000000);
  mapped.reset();
  uint8_t* planes[4] = {bmp.Bits(), nullptr, nullptr, nullptr};
  // Four BGRA pixels of 4 bytes make the 16 bytes a line.
  const int32_t lines[4] = {16, 0, 0, 0};
  const std::unique_ptr<TQelPicture> ref = TQelPicture::CreateRef(planes, lines, 4, 2, PFMT_BGRA32);
  EXPECT_EQ(ref->picture().data[0], bmp.Bits());
  EXPECT_FALSE(ref->own_buffer());
}

// A reference whose lines are shorter than its rows, or a subtitle bitmap
// that does not hold its rectangle, is not read: no view, an assignment
// leaves the picture as it was, the picture made of the bitmap is empty.
TEST(PictureAssign, RecordsThatDoNotHoldTheirPictureAreNotRead) {
  // The buffer holds all 32 bytes of a 4x2 picture; only the line size given below is too short, 8
  // where a row needs 16. The refusal thus has to come from the record's numbers.
  std::vector<uint8_t> bits(4 * 2 * 4, 0x5A);
  uint8_t* planes[4] = {bits.data(), nullptr, nullptr, nullptr};
  const int32_t lines[4] = {8, 0, 0, 0};  // two BGRA pixels a line, four a row
  const std::unique_ptr<TQelPicture> ref = TQelPicture::CreateRef(planes, lines, 4, 2, PFMT_BGRA32);
  EXPECT_TRUE(PictureView(ref->picture(), true).isNull());
  TQelPicture kept(3, 3, PFMT_RGB24, false);
  kept.Clear(0xFF102030);
  // Such an assignment is silently dropped, target format included, whereas a missing converter
  // raises. A caller who must know has to look at the target afterwards.
  kept.Assign(ref.get(), PFMT_BGRA32, false);
  kept.Assign(ref->picture(), PFMT_RGB24);
  EXPECT_EQ(kept.pixel_format(), PFMT_RGB24);
  EXPECT_EQ(kept.picture().width, 3);
  EXPECT_EQ(kept.picture().pixel_bgra(2, 2), (TBGRA{0x30, 0x20, 0x10, 255}));

  std::vector<uint8_t> px(5 * 3, 1), pal(1024, 0);
  AVSubtitleRect rect;
  rect.init();
  rect.w = 5, rect.h = 3, rect.nb_colors = 256, rect.subt_type = SUBTITLE_BITMAP;
  rect.pict.data[0] = px.data();
  // Each row has five one-byte pixels but the lines are said to be four apart, so the bitmap does
  // not hold its rectangle.
  rect.pict.linesize[0] = 4;
  rect.pict.data[1] = pal.data();
  rect.pict.linesize[1] = 1024;
  const TQelPicture from_rect(rect, PFMT_BGRA32);
  EXPECT_TRUE(from_rect.picture().is_empty());
  // Composed into a subtitle's picture, its place stays transparent.
  AVSubtitle sub;
  sub.init();
  ASSERT_TRUE(sub.Alloc_rect(0));
  sub.own_buffer = true;
  ASSERT_TRUE(sub.add_rect(&rect));
  const TQelPicture composed(sub, PFMT_BGRA32, 1.0, 1.0);
  for (int32_t y = 0; y < composed.picture().height; ++y)
    for (int32_t x = 0; x < composed.picture().width; ++x) EXPECT_EQ(composed.picture().pixel_bgra(x, y).A, 0);
  sub.free_rect();

  // A 4:2:0 reference without its chroma planes converts to nothing.
  std::vector<uint8_t> luma(8 * 4, 0x80);
  uint8_t* y_only[4] = {luma.data(), nullptr, nullptr, nullptr};
  const int32_t y_lines[4] = {8, 0, 0, 0};
  const std::unique_ptr<TQelPicture> no_chroma = TQelPicture::CreateRef(y_only, y_lines, 8, 4, PFMT_YUV420P);
  // The luma plane is complete, so it is the null chroma planes that stop the conversion, for both
  // overloads.
  kept.Assign(no_chroma.get(), PFMT_RGB24, false);
  kept.Assign(no_chroma->picture(), PFMT_RGB24);
  EXPECT_EQ(kept.picture().width, 3);
  EXPECT_EQ(kept.picture().pixel_bgra(2, 2), (TBGRA{0x30, 0x20, 0x10, 255}));
}

// The constructor taking both a size and a subtitle raises as soon as it is used, even for a
// subtitle just initialised. Composing works through the constructor without a size, as in the
// test above.
TEST(PictureAssign, ComposingASubtitleIntoAGivenSizeIsNotDefined) {
  AVSubtitle sub;
  sub.init();
  try {
    TQelPicture p(10, 10, sub, PFMT_BGRA32);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.ShortText(), "ToDo");
  }
}

}  // namespace
}  // namespace qel
