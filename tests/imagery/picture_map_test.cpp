// Mappings of the picture record to frames, subtitles and 32-bit bitmaps,
// its text and bitmap file, and the pixel inspection.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/ffmpeg_subtitle.h"
#include "imagery/bitmap32.h"
#include "imagery/convert/color_converters.h"
#include "imagery/picture_base.h"
#include "imagery/picture_helpers.h"
#include "imagery/scaler.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

// Releases the block at scope end, so a failed ASSERT that returns early leaks nothing. Plain
// TQelPictureBase copies taken from a TOwned below are never freed by the tests, so the TOwned has
// to outlive them.
struct TOwned : TQelPictureBase {
  ~TOwned() { free(); }
};

// A frame with every field zero, so a test sets just the fields the mapping should look at. It
// refers to no buffers and needs no release.
AVFrame ZeroFrame() {
  AVFrame f;
  std::memset(&f, 0, sizeof f);
  return f;
}

TEST(PictureMap, FramesMapWithFormatStructureAndAspect) {
  uint8_t plane[64] = {};
  AVFrame f = ZeroFrame();
  // All three planes may share one small block because mapping takes addresses and reads no
  // samples.
  f.data[0] = f.data[1] = f.data[2] = plane;
  f.linesize[0] = 16;
  // The alpha variant of the format maps to plain PFMT_YUV420P.
  f.width = 16, f.height = 2, f.format = 35;  // FFmpeg's YUVA420P
  f.interlaced_frame = 1, f.top_field_first = 0;
  // A numerator of 0 is FFmpeg's "unknown" aspect; the record shows it as 0.
  f.sample_aspect_ratio = {0, 1};
  const TQelPictureBase m = TQelPictureBase::FromAVFrame(f);
  EXPECT_EQ(m.pixel_format, PFMT_YUV420P);
  EXPECT_EQ(m.structure, IMAGESTRUCTURE_BOTTOMFIELD);
  EXPECT_EQ(m.sample_aspect_ratio, 0);
  // The frame keeps its planes; the record borrows them and must not release them.
  EXPECT_FALSE(m.own_buffer);
  EXPECT_EQ(m.data[0], plane);
  f.sample_aspect_ratio = {4, 3};
  // Still interlaced, so flipping the field order alone turns the bottom-field structure into a
  // top-field one.
  f.top_field_first = 1;
  EXPECT_EQ(TQelPictureBase::FromAVFrame(f).structure, IMAGESTRUCTURE_TOPFIELD);
  EXPECT_DOUBLE_EQ(TQelPictureBase::FromAVFrame(f).sample_aspect_ratio, 4.0 / 3.0);
}

// A frame whose lines are shorter than its rows (two BGRA pixels a line for
// four a row), its bytes exactly its lines: the mapped record does not fit,
// so no copy, conversion or scaling reads past the frame's bytes or writes
// into the destination.
TEST(PictureMap, FramesWhoseLinesAreShorterThanTheirRowsAreNotRead) {
  // Four BGRA pixels need 16 bytes a row and three rows 48, but these 24 bytes hold only half of
  // that. A routine that went by the width would read past the vector.
  std::vector<uint8_t> bytes(8 * 3, 0x40);
  AVFrame f = ZeroFrame();
  f.data[0] = bytes.data();
  f.linesize[0] = 8;
  // The FFmpeg number comes from the format table, and the ASSERT below confirms that it maps back
  // to the same format.
  f.width = 4, f.height = 3, f.format = PixelFormatInfo(PFMT_BGRA32).ff_pixfmt;
  const TQelPictureBase m = TQelPictureBase::FromAVFrame(f);
  ASSERT_EQ(m.pixel_format, PFMT_BGRA32);
  EXPECT_FALSE(m.fits());
  TOwned copy;
  EXPECT_FALSE(copy.CopyAvFrame(f));
  EXPECT_TRUE(copy.is_empty());
  for (const EPixelFormat df : {PFMT_RGB24, PFMT_YUV420P}) {
    SCOPED_TRACE(PixelFormatName(df));
    TOwned dst;
    ASSERT_TRUE(dst.alloc(4, 3, df));
    // The source is filled with 0x40 and the destination with 0xA5, so a write that took anything
    // from the source would show. Neither Convert nor scale has a result checked here; the
    // untouched bytes are the evidence of refusal.
    test::FillBlocks(dst, 0xA5);
    const auto cc = TColorConverters::Converter(PFMT_BGRA32, df);
    ASSERT_TRUE(cc && cc->Ready());
    cc->Convert(m, dst, 0, 3);
    EXPECT_TRUE(test::AllBytes(dst, 0xA5));
    // Both sizes are 4x3, which leaves the source's line size as the only reason to refuse.
    TQelScaler scaler(4, 3, PFMT_BGRA32, 4, 3, df, SCALER_QEL_LINEAR);
    scaler.scale(&m, &dst);
    EXPECT_TRUE(test::AllBytes(dst, 0xA5));
  }
  f.linesize[0] = 16;  // lines that hold the rows
  // A block of the full 48 bytes has to replace the first one, because the larger line size now
  // promises that many.
  std::vector<uint8_t> whole(16 * 3, 0x40);
  f.data[0] = whole.data();
  EXPECT_TRUE(TQelPictureBase::FromAVFrame(f).fits());
  // The same record that refused the short frame accepts the whole one, so a refusal leaves it
  // usable.
  EXPECT_TRUE(copy.CopyAvFrame(f));
}

TEST(PictureMap, AFrameWrittenByMapToAVFrameCopiesBackTheSameStructure) {
  for (EImageStructure s : {IMAGESTRUCTURE_COMPLETE, IMAGESTRUCTURE_TOPFIELD, IMAGESTRUCTURE_BOTTOMFIELD}) {
    TOwned pic;
    ASSERT_TRUE(pic.alloc(6, 4, PFMT_YUV420P));
    test::Randomize(pic, 3);
    pic.structure = s;
    pic.sample_aspect_ratio = 1.5;
    AVFrame f = ZeroFrame();
    pic.MapToAVFrame(f);
    // 0 is FFmpeg's number for YUV420P.
    EXPECT_EQ(f.format, 0);
    // Cross-multiplying accepts 3/2 in reduced or unreduced form, since how the fraction is
    // expressed does not matter.
    EXPECT_EQ(f.sample_aspect_ratio.num * 2, f.sample_aspect_ratio.den * 3);
    TOwned copy;
    ASSERT_TRUE(copy.CopyAvFrame(f));
    EXPECT_EQ(copy.structure, s);
    EXPECT_DOUBLE_EQ(copy.sample_aspect_ratio, 1.5);
    // The copy has a block of its own, so both pictures can be freed at scope end.
    EXPECT_TRUE(copy.own_buffer);
    EXPECT_TRUE(test::SamePixels(pic, copy));
  }
}

TEST(PictureMap, CopyAvPictureCopiesSamplesInTheirWidthAndEveryChromaPosition) {
  // Ten-bit luma rows are 2 x W bytes; an odd size keeps its last chroma
  // column and row.
  TOwned src;
  ASSERT_TRUE(src.alloc(7, 5, PFMT_YUV420P10LE));
  test::Randomize(src, 9);
  for (int p = 1; p <= 2; ++p) {
    // A 7x5 picture has chroma of 4x3 samples, halves rounded up, so the last one is in column 3
    // of row 2. The address is two lines down and three samples of 2 bytes along.
    uint8_t* last = src.data[p] + 2 * int64_t{src.linesize[p]} + 3 * 2;  // chroma (3, 2)
    // Little-endian 0x01AB is 427, inside the ten-bit range. The non-zero high byte exposes a copy
    // that moves only one byte a sample.
    last[0] = 0xAB, last[1] = 0x01;
  }
  AVPicture planes{};
  // An AVPicture carries only addresses and line sizes, so the format and dimensions have to
  // travel as separate arguments.
  for (int p = 0; p < 3; ++p) planes.data[p] = src.data[p], planes.linesize[p] = src.linesize[p];
  TOwned copy;
  ASSERT_TRUE(copy.CopyAvPicture(planes, 72, 7, 5));
  EXPECT_EQ(copy.pixel_format, PFMT_YUV420P10LE);
  // Rows are compared one by one over 7 x 2 = 14 bytes, which leaves out the padding at the end of
  // each line.
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(copy.plane_ptr(0, 0, y), src.plane_ptr(0, 0, y), 14), 0);
  // plane_ptr takes luma coordinates for every plane: (6, 4) halves to chroma (3, 2), the sample
  // marked above.
  for (int p = 1; p <= 2; ++p) EXPECT_EQ(std::memcmp(copy.plane_ptr(p, 6, 4), src.plane_ptr(p, 6, 4), 2), 0) << p;
  // Formats FFmpeg numbers the record does not know, and missing planes.
  EXPECT_FALSE(copy.CopyAvPicture(planes, 1000, 7, 5));
  // Format 0 is a known one, so here the null planes alone cause the refusal.
  EXPECT_FALSE(copy.CopyAvPicture(AVPicture{}, 0, 7, 5));
}

// Builds a bitmap rectangle over the caller's two vectors. The rectangle only points into them, so
// they must outlive it. Every index byte is 1, which in the 256-colour form makes each pixel the
// red of palette entry 1.
AVSubtitleRect BitmapRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colors, std::vector<uint8_t>& pixels,
                          std::vector<uint8_t>& palette) {
  AVSubtitleRect r;
  r.init();
  r.x = x, r.y = y, r.w = w, r.h = h, r.nb_colors = colors;
  r.subt_type = SUBTITLE_BITMAP;
  pixels.assign(static_cast<size_t>(w * h), 1);
  // Four bytes an entry, all zero at first: entry 0 and the unused ones are fully transparent, and
  // only entry 1, at offset 4, is set to opaque red.
  palette.assign(static_cast<size_t>(colors * 4), 0);
  const uint8_t red[4] = {0, 0, 255, 255};  // B, G, R, A
  std::memcpy(palette.data() + 4, red, 4);
  r.pict.data[0] = pixels.data();
  r.pict.linesize[0] = w;
  r.pict.data[1] = palette.data();
  r.pict.linesize[1] = colors * 4;
  return r;
}

TEST(PictureMap, SubtitleRectanglesMapByTheirColourCount) {
  std::vector<uint8_t> px, pal;
  // The colour count alone selects the palette format: 4, 16 and 256 match 2, 4 and 8 bits a
  // pixel. Eight colours match none of these, so the mapping fails and the format reads PFMT_NONE.
  for (const auto& [colors, format] : std::vector<std::pair<int, EPixelFormat>>{
           {4, PFMT_PAL2}, {16, PFMT_PAL4}, {256, PFMT_PAL8}, {8, PFMT_NONE}}) {
    const AVSubtitleRect r = BitmapRect(0, 0, 5, 3, colors, px, pal);
    TQelPictureBase m{};
    EXPECT_EQ(m.MapAvSubtitleRect(r, 2.5), format != PFMT_NONE) << colors;
    EXPECT_EQ(m.pixel_format, format);
    if (format != PFMT_NONE) {
      EXPECT_EQ(m.timestamp, 2.5);
    }
  }
  AVSubtitleRect text = BitmapRect(0, 0, 5, 3, 16, px, pal);
  // The bitmap underneath stays a valid 16-colour one, so only the type can cause the refusal.
  text.subt_type = SUBTITLE_TEXT;
  TQelPictureBase m{};
  EXPECT_FALSE(m.MapAvSubtitleRect(text, 0));
}

TEST(PictureMap, ASubtitleRectangleConvertsIntoAnOwnedPicture) {
  std::vector<uint8_t> px, pal;
  const AVSubtitleRect r = BitmapRect(0, 0, 5, 3, 256, px, pal);
  TOwned pic;
  ASSERT_TRUE(pic.AssignAvSubtitleRect(&r, PFMT_BGRA32));
  EXPECT_EQ(pic.width, 5);
  // The last pixel of the 5x3 bitmap, which shows that the whole rectangle was converted and the
  // palette's alpha kept.
  EXPECT_EQ(pic.pixel_bgra(4, 2), (TBGRA{0, 0, 255, 255}));
  // The second call reuses a record that already holds a picture. One chroma sample covers 2x2
  // pixels, so 5x3 grows to 6x4.
  ASSERT_TRUE(pic.AssignAvSubtitleRect(&r, PFMT_YUV420P));
  EXPECT_EQ(pic.width, 6);  // whole chroma samples
  EXPECT_EQ(pic.height, 4);
  // A plain YUV420P allocation has no alpha plane; the conversion adds one to carry the palette's
  // transparency.
  EXPECT_TRUE(pic.has_alpha());
  const TBGRA c = pic.pixel_bgra(2, 1);
  // Loose bounds, because red goes to YUV and back with rounding at each step.
  EXPECT_GT(c.R, 230);
  EXPECT_LT(c.G, 30);
  EXPECT_FALSE(pic.AssignAvSubtitleRect(nullptr, PFMT_YUV420P));
  try {
    pic.AssignAvSubtitleRect(&r, PFMT_DXVA2_VLD);
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.ShortText(), "Conversion RGBPAL8 -> DXVA2 Surface not supported");
  }
}

// A bitmap whose lines are shorter than its rectangle's rows, or without
// its palette, maps to nothing and converts to nothing; composed with a
// proper one, its place stays transparent.
TEST(PictureMap, SubtitleBitmapsThatDoNotHoldTheirRectangleAreRefused) {
  std::vector<uint8_t> px, pal, px2, pal2;
  AVSubtitleRect short_lines = BitmapRect(0, 0, 5, 3, 256, px, pal);
  // Five 8-bit indices need 5 bytes a line.
  short_lines.pict.linesize[0] = 4;
  AVSubtitleRect two_bit = BitmapRect(0, 0, 9, 3, 4, px2, pal2);
  two_bit.pict.linesize[0] = 2;  // nine 2-bit pixels take 3 bytes
  AVSubtitleRect no_palette = BitmapRect(0, 0, 5, 3, 16, px2, pal2);
  no_palette.pict.data[1] = nullptr;
  for (const AVSubtitleRect* r : {&short_lines, &two_bit, &no_palette}) {
    TQelPictureBase m{};
    EXPECT_FALSE(m.MapAvSubtitleRect(*r, 0));
    TOwned pic;
    EXPECT_FALSE(pic.AssignAvSubtitleRect(r, PFMT_BGRA32));
    EXPECT_TRUE(pic.is_empty());
  }

  std::vector<uint8_t> px3, pal3;
  const AVSubtitleRect proper = BitmapRect(10, 0, 5, 3, 256, px3, pal3);
  AVSubtitle sub;
  sub.init();
  ASSERT_TRUE(sub.Alloc_rect(0));
  // No wrapper owns the subtitle, so the test has to call free_rect itself at the end.
  sub.own_buffer = true;
  ASSERT_TRUE(sub.add_rect(&short_lines));
  ASSERT_TRUE(sub.add_rect(&proper));
  TOwned pic;
  TRect out;
  pic.Assign(sub, PFMT_BGRA32, 1.0, 1.0, out);
  // The rectangles span x from 0 to 15, and the right edge moves up to the even 16. The refused
  // rectangle still counts towards the bounds; without it the picture would start at x = 10.
  ASSERT_EQ(pic.width, 16);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(pic.pixel_bgra(x, y).A, 0) << x << "," << y;
  // (12, 1) lies inside the proper rectangle, which covers x 10 to 14 and y 0 to 2.
  EXPECT_EQ(pic.pixel_bgra(12, 1).R, 255);
  sub.free_rect();
}

TEST(PictureMap, ASubtitleIsComposedAtItsScaledBounds) {
  std::vector<uint8_t> px1, pal1, px2, pal2;
  AVSubtitle sub;
  sub.init();
  ASSERT_TRUE(sub.Alloc_rect(0));
  sub.own_buffer = true;
  const AVSubtitleRect a = BitmapRect(11, 21, 40, 20, 16, px1, pal1);
  const AVSubtitleRect b = BitmapRect(71, 51, 40, 20, 16, px2, pal2);
  ASSERT_TRUE(sub.add_rect(&a));
  ASSERT_TRUE(sub.add_rect(&b));
  TOwned pic;
  TRect out;
  pic.Assign(sub, PFMT_BGRA32, 1.0, 1.0, out);
  // The union of both rectangles is (11, 21) to (111, 71). Odd edges move up to even ones, which
  // gives (12, 22) to (112, 72) and a width of 100.
  EXPECT_EQ(out, (TRect{12, 22, 112, 72}));
  ASSERT_EQ(pic.width, 100);
  EXPECT_EQ(pic.blend_mode, BM_ALPHAOVER);
  // Rectangle a lands near (0, 0), b near (60, 30); between them nothing.
  EXPECT_EQ(pic.pixel_bgra(5, 5).R, 255);
  EXPECT_EQ(pic.pixel_bgra(70, 40).R, 255);
  // To the right of a and above b, so no rectangle covers it and it must stay transparent.
  EXPECT_EQ(pic.pixel_bgra(90, 5).A, 0);
  sub.free_rect();

  AVSubtitle none;
  none.init();
  TOwned untouched;
  TRect r{1, 1, 2, 2};
  // Without rectangles there are no bounds to compose, and the record stays empty.
  untouched.Assign(none, PFMT_BGRA32, 1.0, 1.0, r);
  EXPECT_TRUE(untouched.is_empty());
}

TEST(PictureMap, BitmapsMapAndCopyWithTheirAlphaAndDrawMode) {
  // A null bitmap raises an assertion, unlike the unusable pictures elsewhere in these tests,
  // which give false or null.
  EXPECT_THROW(TQelPictureBase::FromBitmap32(nullptr), EAssertionFailed);
  TBitmap32 bmp;
  ASSERT_TRUE(bmp.SetSize(3, 2));
  bmp.MasterAlpha = 77;
  // Each draw mode has its own blend mode, so the pairing can be undone when a picture turns back
  // into a bitmap.
  const std::pair<TDrawMode, EBlendingMode> modes[] = {
      {dmBlend, BM_ALPHAOVER}, {dmCustom, BM_ALPHAPLUS}, {dmTransparent, BM_ALPHAMASTER}, {dmOpaque, BM_ALPHAIGNORE}};
  for (const auto& [mode, blend] : modes) {
    bmp.DrawMode = mode;
    const TQelPictureBase m = TQelPictureBase::FromBitmap32(&bmp);
    EXPECT_EQ(m.blend_mode, blend);
    EXPECT_EQ(m.main_alpha, 77);
    EXPECT_EQ(m.linesize[0], 12);
    // The record points at the bitmap's own pixels, so the bitmap must outlive it.
    EXPECT_EQ(m.data[0], bmp.Bits());
  }
  TOwned pic;
  ASSERT_TRUE(pic.alloc(3, 2, PFMT_BGRA32));
  test::Randomize(pic, 5);
  // The way back: BM_ALPHAMASTER has to give dmTransparent, and the main alpha of 9 the master
  // alpha.
  pic.blend_mode = BM_ALPHAMASTER;
  pic.main_alpha = 9;
  const std::unique_ptr<TBitmap32> copy = pic.ToBitmap32();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->DrawMode, dmTransparent);
  EXPECT_EQ(copy->MasterAlpha, 9);
  // The second row is compared, since the first would match even if the line step were wrong. The
  // picture's row is found through its line size, which may be larger than 12.
  EXPECT_EQ(std::memcmp(copy->ScanLine(1), pic.data[0] + pic.linesize[0], 12), 0);
  TOwned rgb;
  ASSERT_TRUE(rgb.alloc(3, 2, PFMT_RGB24));
  // Only a BGRA32 picture becomes a bitmap here; RGB24 is not converted but gives null.
  EXPECT_EQ(rgb.ToBitmap32(), nullptr);
}

TEST(PictureMap, TextNamesSizeFormatAndAlphaPlane) {
  TOwned pic;
  // The last argument asks for an alpha plane, which the text then names after the format.
  ASSERT_TRUE(pic.alloc(640, 480, PFMT_YUV420P, true));
  EXPECT_EQ(pic.ToString(), "640x480 - YUV420P + Alpha plane");
  TOwned rgb;
  ASSERT_TRUE(rgb.alloc(2, 1, PFMT_RGB24));
  EXPECT_EQ(rgb.ToString(), "2x1 - RGB24");
}

// The whole file as bytes. A file that cannot be opened gives an empty vector, which the size
// checks then catch.
std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PictureMap, SaveToFileWritesABitmapThatKeepsAlpha) {
  // The process id in the name keeps test runs that overlap from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("qel_pic_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TOwned pic;
  ASSERT_TRUE(pic.alloc(3, 2, PFMT_BGRA32));
  pic.FillColor32(0x80112233);
  // Covers just the top-left pixel, so its place in the file shows the row order.
  pic.FillColor32({0, 0, 1, 1}, 0x10FFFFFF);
  ASSERT_TRUE(pic.SaveToFile((dir / "a.bmp").string()));
  const std::vector<uint8_t> f = FileBytes(dir / "a.bmp");
  // 14 bytes of file header, 108 of version 4 header, and 3 x 2 pixels of 4 bytes.
  ASSERT_EQ(f.size(), 14u + 108u + 24u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(LoadLE32(&f[10]), 122u);               // pixels after both headers
  EXPECT_EQ(LoadLE32(&f[14]), 108u);               // version 4 header
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(&f[22])), 2);  // bottom-up
  EXPECT_EQ(LoadLE16(&f[28]), 32);
  EXPECT_EQ(LoadLE32(&f[30]), 3u);                 // bit fields
  EXPECT_EQ(LoadLE32(&f[66]), 0xFF000000u);        // alpha mask
  // The bottom row first; the top-left pixel opens the second row.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 122, f.begin() + 126), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x80}));
  // One row of three pixels takes 12 bytes, so the second stored row starts at 122 + 12 = 134.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 134, f.begin() + 138), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x10}));

  // Another format goes through a converter to BGRA32; one without a
  // converter writes nothing.
  TOwned yuv;
  ASSERT_TRUE(yuv.alloc(4, 2, PFMT_YUV420P));
  yuv.FillRGB(255, 0, 0, 255);
  ASSERT_TRUE(yuv.SaveToFile((dir / "b.bmp").string()));
  const std::vector<uint8_t> g = FileBytes(dir / "b.bmp");
  ASSERT_EQ(g.size(), 14u + 108u + 32u);
  // Pixel bytes run B, G, R, A from 122, so 124 is the first pixel's red. It is not compared with
  // 255 because the colour went through YUV.
  EXPECT_GT(g[124], 240);  // red
  TOwned yuvpal;
  ASSERT_TRUE(yuvpal.alloc(4, 2, PFMT_YUVPAL8));
  EXPECT_FALSE(yuvpal.SaveToFile((dir / "c.bmp").string()));
  // Not even an empty file may appear.
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bmp"));
  std::filesystem::remove_all(dir);
}

// Records whose planes do not hold their picture: no file, no bitmap, no
// copy.
TEST(PictureMap, RecordsThatDoNotHoldTheirPictureAreNotSavedOrCopied) {
  const auto file = std::filesystem::temp_directory_path() / ("qel_unfit_" + std::to_string(::getpid()) + ".bmp");
  TOwned yuv, bgra;
  ASSERT_TRUE(yuv.alloc(4, 2, PFMT_YUV420P));
  ASSERT_TRUE(bgra.alloc(4, 2, PFMT_BGRA32));
  yuv.FillRGB(255, 0, 0, 255);
  bgra.FillRGB(255, 0, 0, 255);
  // Both are shallow copies: they share the planes of yuv and bgra, and the edits below change
  // only the copies' own fields.
  TQelPictureBase no_plane = yuv, short_line = bgra;
  no_plane.data[2] = nullptr;
  short_line.own_buffer = false;
  // Four BGRA pixels need 16 bytes a line.
  short_line.linesize[0] = 12;
  EXPECT_FALSE(no_plane.SaveToFile(file.string()));
  EXPECT_FALSE(short_line.SaveToFile(file.string()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(short_line.ToBitmap32(), nullptr);
  // Reading a pixel of such a record gives the zero colour and does not throw.
  EXPECT_EQ(short_line.pixel_bgra(0, 0), TBGRA{});

  AVPicture planes{};
  for (int p = 0; p < 3; ++p) planes.data[p] = yuv.data[p], planes.linesize[p] = yuv.linesize[p];
  planes.linesize[1] = 1;  // 4:2:0 chroma of 4 pixels takes 2 bytes
  TOwned copy;
  EXPECT_FALSE(copy.CopyAvPicture(planes, 0, 4, 2));
  EXPECT_TRUE(copy.is_empty());
  TQelPictureBase deep{};
  EXPECT_FALSE(deep.copy(no_plane));
  EXPECT_TRUE(deep.is_empty());
}

TEST(PictureMap, AlphaMapsStayInsideTheMapAndThePicture) {
  // Each byte equals its own index, so an alpha value read back tells which map position it came
  // from.
  const std::vector<uint8_t> map = [] {
    std::vector<uint8_t> m(64);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i);
    return m;
  }();
  TOwned yuv;
  ASSERT_TRUE(yuv.alloc(4, 3, PFMT_YUV420P));
  ASSERT_FALSE(yuv.has_alpha());
  // Width 0 stands for the picture's own 4 pixels. With step 2 a map row takes 8 bytes, so pixel
  // (x, y) reads index 8y + 2x: (1, 0) gives 2, (0, 1) gives 8 and (3, 2) gives 22.
  ASSERT_TRUE(yuv.copy_alphamap(map.data(), 64, 0, 2));  // every second byte
  ASSERT_TRUE(yuv.has_alpha());
  EXPECT_GE(yuv.linesize[3], 4);
  EXPECT_EQ(*yuv.plane_ptr(3, 1, 0), 2);
  EXPECT_EQ(*yuv.plane_ptr(3, 0, 1), 8);
  EXPECT_EQ(*yuv.plane_ptr(3, 3, 2), 22);

  TOwned bgra;
  ASSERT_TRUE(bgra.alloc(4, 3, PFMT_BGRA32));
  test::FillBlocks(bgra, 0x11);
  // Twelve bytes are exactly 4 x 3, the smallest map that fits. Pixel (3, 2) takes index 2 x 4 + 3
  // = 11, and its three colour bytes keep 0x11.
  ASSERT_TRUE(bgra.copy_alphamap(map.data(), 12, 4, 1));
  EXPECT_EQ(std::vector<uint8_t>(bgra.plane_ptr(0, 3, 2), bgra.plane_ptr(0, 3, 2) + 4),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 11}));

  // Refused, with nothing written: a map too short, a width beyond the
  // picture, a step below 1, no alpha to take, a mapped record without plane.
  const std::vector<uint8_t> before(bgra.data[0], bgra.data[0] + bgra.buffer_size);
  EXPECT_FALSE(bgra.copy_alphamap(map.data(), 11, 4, 1));
  EXPECT_FALSE(bgra.copy_alphamap(map.data(), 64, 5, 1));
  EXPECT_FALSE(bgra.copy_alphamap(map.data(), 64, 4, 0));
  EXPECT_FALSE(bgra.copy_alphamap(nullptr, 64, 4, 1));
  EXPECT_EQ(std::vector<uint8_t>(bgra.data[0], bgra.data[0] + bgra.buffer_size), before);
  TOwned rgb555;
  ASSERT_TRUE(rgb555.alloc(4, 3, PFMT_RGB555LE));
  EXPECT_FALSE(rgb555.copy_alphamap(map.data(), 64, 4, 1));
  TQelPictureBase view = yuv;
  // The owned yuv could be given an alpha plane by the call; a record that borrows its block
  // cannot.
  view.own_buffer = false;
  view.data[3] = nullptr;
  view.linesize[3] = 0;
  EXPECT_FALSE(view.copy_alphamap(map.data(), 64, 4, 1));
}

TEST(PictureMap, PixelsReadBackAsColours) {
  TOwned yuv, rgb, bgra, gray;
  ASSERT_TRUE(yuv.alloc(4, 4, PFMT_YUV420P));
  ASSERT_TRUE(rgb.alloc(4, 4, PFMT_RGB24));
  ASSERT_TRUE(bgra.alloc(4, 4, PFMT_BGRA32));
  ASSERT_TRUE(gray.alloc(4, 4, PFMT_GRAY8));
  // 128 in both chroma planes is neutral, so only the luma set next decides the colour.
  test::FillBlocks(yuv, 128);
  std::memset(yuv.data[0], 235, static_cast<size_t>(yuv.linesize[0]) * 4);  // studio white
  rgb.FillRGB(1, 2, 3, 4);
  bgra.FillColor32(0x40102030);
  EXPECT_EQ(yuv.pixel_bgra(3, 3), (TBGRA{255, 255, 255, 0}));  // no alpha plane: 0
  // RGB24 has nowhere to keep the alpha of 4, and it reads back as opaque.
  EXPECT_EQ(rgb.pixel_bgra(1, 1), (TBGRA{3, 2, 1, 255}));
  EXPECT_EQ(bgra.pixel_bgra(1, 1), (TBGRA{0x30, 0x20, 0x10, 0x40}));
  // Column 4 is the first one past the right edge.
  EXPECT_EQ(rgb.pixel_bgra(4, 0), TBGRA{});  // outside
  EXPECT_EQ(rgb.pixel_bgra(-1, 0), TBGRA{});
  // A format the pixel reader does not handle throws, while a position outside the picture gives
  // the zero colour.
  EXPECT_THROW(gray.pixel_bgra(0, 0), EAssertionFailed);
}

TEST(PictureMap, ComplexityMeasuresChangeBetweenSamples) {
  TOwned pic;
  ASSERT_TRUE(pic.alloc(16, 16, PFMT_RGB24));
  pic.FillRGB(10, 20, 30, 255);
  EXPECT_EQ(pic.compute_complexity(4), 0);
  EXPECT_EQ(pic.compute_complexity(1), 0);  // no pair is sampled
  EXPECT_EQ(pic.compute_complexity(0), 0);
  // One white column on the left edge; with 16 as the argument the measure has to notice it and
  // stay within 0 to 1.
  pic.FillRGB({0, 0, 1, 16}, 255, 255, 255, 255);
  const double c = pic.compute_complexity(16);
  EXPECT_GT(c, 0);
  EXPECT_LE(c, 1);
  // Shares the 16-row block but claims 64 rows, so sampling by height would read past the end; the
  // measure answers 0.
  TQelPictureBase raised = pic;
  raised.height = 64;  // more rows than its block holds
  EXPECT_EQ(raised.compute_complexity(16), 0);
  TQelPictureBase empty{};
  EXPECT_EQ(empty.compute_complexity(4), 0);
}

}  // namespace
}  // namespace qel
