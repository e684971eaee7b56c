/*
 * Exercises subtitle records and the rectangles they hold: bounds, comparison with a play time,
 * resizing, scaling, copying and growing the rectangle array. Small helpers fill a rectangle with
 * a text or with a bitmap whose pixels encode their position, so a test can tell from a value
 * which source pixel it came from. The derived types free what they hold when they leave scope,
 * which makes ownership part of nearly every test: a plane shared by two rectangles would be freed
 * twice. Allocation limits are used to check what a record still holds after a failed step.
 */
#include "ffmpeg/ffmpeg_subtitle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg_test_support.h"

using namespace qel;

namespace {

// A subtitle that frees its rectangles.
struct TSubtitle : AVSubtitle {
  // init runs before anything else because free_rect, called at the end, relies on the fields it
  // sets.
  TSubtitle() { init(); }
  ~TSubtitle() { free_rect(); }
};

// A rectangle that frees its planes and texts.
struct TRectangle : AVSubtitleRect {
  TRectangle() { init(); }
  ~TRectangle() { free(); }
};

// A w x h bitmap whose pixel (i, j) is j * 16 + i, with a palette of colors
// entries.
void MakeBitmap(AVSubtitleRect& r, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colors = 4) {
  r.init();
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  r.subt_type = SUBTITLE_BITMAP;
  // The product is taken in 64 bits so that it cannot overflow int32. Plane 0 holds one byte a
  // pixel with no gap between rows, plane 1 the palette at four bytes a colour.
  r.pict.data[0] = static_cast<uint8_t*>(malloc_padded(int64_t{w} * h));
  r.pict.linesize[0] = w;
  // Values wrap at 256, so pixels are distinct only in bitmaps of up to 16 x 16; larger ones serve
  // for sizes, not contents.
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) r.pict.data[0][j * w + i] = static_cast<uint8_t>(j * 16 + i);
  r.nb_colors = colors;
  r.pict.data[1] = static_cast<uint8_t*>(av_mallocz(4 * static_cast<size_t>(colors)));
  r.pict.linesize[1] = 4 * colors;
  for (int32_t c = 0; c < 4 * colors; ++c) r.pict.data[1][c] = static_cast<uint8_t>(200 + c);
}

void MakeText(AVSubtitleRect& r, const char* text) {
  r.init();
  r.subt_type = SUBTITLE_TEXT;
  r.text = realloc_padded_text(nullptr, text);
  // A line size without a plane is a mark: the copy test looks for 99 to see that plain fields are
  // carried over.
  r.pict.linesize[0] = 99;
}

}  // namespace

TEST(FfmpegSubtitle, BoundsOfBitmapsOrTheRenderSize) {
  TSubtitle s;
  s.render_width = 720;
  s.render_height = 576;
  ASSERT_TRUE(s.Alloc_rect(3));
  MakeText(*s.rects[0], "hello");
  auto bounds = s.bounds_rect();
  EXPECT_EQ(bounds.right, 720) << "no bitmap: the render size";
  EXPECT_EQ(bounds.bottom, 576);
  MakeBitmap(*s.rects[1], 10, 10, 100, 20);
  MakeBitmap(*s.rects[2], 50, 40, 30, 10);
  // The bounds enclose both bitmaps: right is max(10 + 100, 50 + 30) = 110 and bottom is max(10 +
  // 20, 40 + 10) = 50. The text rectangle adds nothing.
  bounds = s.bounds_rect();
  EXPECT_EQ(bounds.left, 10);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.right, 110);
  EXPECT_EQ(bounds.bottom, 50);
  EXPECT_FALSE(s.empty());
  // Widths count rounded up to a multiple of 16, so 100 becomes 112 and 30 becomes 32. The text
  // adds its 5 characters and each rectangle its record and pointer; palettes are not in the sum.
  EXPECT_EQ(s.eval_buffer_size(),
            112 * 20 + 32 * 10 + 5 + 3 * int64_t(sizeof(AVSubtitleRect) + sizeof(AVSubtitleRect*)));
}

TEST(FfmpegSubtitle, CompareWithPlayTime) {
  TSubtitle s;
  // The timestamp is in seconds and the display time in milliseconds, so the subtitle lasts from
  // 10.0 to 12.0 with both ends included. The result is -1 before, 0 during and 1 after.
  s.timestamp = 10.0;
  s.end_display_time = 2000;
  struct {
    double ts;
    int32_t want;
  } rows[] = {{9.9, -1}, {10.0, 0}, {11.0, 0}, {12.0, 0}, {12.5, 1}};
  for (const auto& row : rows) EXPECT_EQ(s.compare(row.ts), row.want) << row.ts;
  s.end_display_time = AVSubtitle::kOpenEnd;
  EXPECT_EQ(s.compare(9.0), -1);
  EXPECT_EQ(s.compare(1e9), 0);
  // With rectangles, an end not after the start is no end at all.
  s.end_display_time = 500;
  s.start_display_time = 500;
  ASSERT_TRUE(s.Alloc_rect(1));
  EXPECT_EQ(s.compare(10.1), 1);
  s.end_display_time = AVSubtitle::kOpenEnd;
  EXPECT_EQ(s.compare(10.1), 0);
}

TEST(FfmpegSubtitle, ResizeRepeatsPixels) {
  TRectangle src, dst;
  MakeBitmap(src, 0, 0, 4, 2);
  ASSERT_TRUE(src.resize(dst, 2.0, 2.0));
  EXPECT_EQ(dst.w, 8);
  EXPECT_EQ(dst.h, 4);
  // Each source pixel fills a 2 x 2 block: (5, 3) comes from (2, 1), which is 18. Rows are stepped
  // by the result's own line size, which need not equal its width.
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(dst.pict.data[0][j * dst.pict.linesize[0] + i], (j / 2) * 16 + i / 2) << i << "," << j;
  EXPECT_EQ(dst.nb_colors, 4);
  EXPECT_EQ(std::memcmp(dst.pict.data[1], src.pict.data[1], 16), 0);

  TRectangle shrunk;
  // Without factors, resize takes the target size from the destination, so w and h must be set
  // first. Halving 4 x 2 picks columns 0 and 2.
  shrunk.w = 2;
  shrunk.h = 1;
  ASSERT_TRUE(src.resize(shrunk));
  EXPECT_EQ(shrunk.pict.data[0][0], 0);
  EXPECT_EQ(shrunk.pict.data[0][1], 2);

  TRectangle odd;
  ASSERT_TRUE(src.resize(odd, 1.3, 1.0));
  EXPECT_EQ(odd.w, 6) << "5.2 rounds to 5, then up to even";

  TRectangle bad;
  EXPECT_FALSE(src.resize(bad, NAN, 2.0));
  bad.w = 0;
  bad.h = 3;
  EXPECT_FALSE(src.resize(bad));
}

// The destination says it has fewer colours than the source: its palette
// still takes all of the source's (AddressSanitizer sees any overrun).
TEST(FfmpegSubtitle, ResizeMakesRoomForTheWholePalette) {
  TRectangle src, dst;
  MakeBitmap(src, 0, 0, 4, 4, 40);
  dst.w = 4;
  dst.h = 4;
  dst.nb_colors = 2;
  ASSERT_TRUE(src.resize(dst));
  // 40 colours at four bytes each need 160 bytes, whatever the destination's count of 2 suggests.
  EXPECT_GE(dst.pict.linesize[1], 160);
  EXPECT_EQ(dst.nb_colors, 40);
  EXPECT_EQ(std::memcmp(dst.pict.data[1], src.pict.data[1], 160), 0);

  // A palette of its own that is too small is replaced.
  TRectangle small;
  small.w = 4;
  small.h = 4;
  // Room for two colours only, and the line size says so.
  small.pict.data[1] = static_cast<uint8_t*>(av_mallocz(8));
  small.pict.linesize[1] = 8;
  ASSERT_TRUE(src.resize(small));
  EXPECT_EQ(std::memcmp(small.pict.data[1], src.pict.data[1], 160), 0);

  // A copy of a 4-colour rectangle whose line size names a whole 1024-byte
  // palette holds only the 16 bytes it copied.
  TRectangle four;
  MakeBitmap(four, 0, 0, 4, 4, 4);
  four.pict.linesize[1] = 1024;
  TRectangle copy;
  ASSERT_GT(copy.assign(four), 0);
  TRectangle full;
  MakeBitmap(full, 0, 0, 4, 4, 256);
  // Writing 1024 bytes of palette into the 16 that copy holds would overrun it, so resize has to
  // give it a new one.
  ASSERT_TRUE(full.resize(copy));
  EXPECT_EQ(copy.nb_colors, 256);
  EXPECT_EQ(std::memcmp(copy.pict.data[1], full.pict.data[1], 1024), 0);
}

// A copy of a text rectangle shares no planes with its source: both can be
// freed (AddressSanitizer sees a double free).
TEST(FfmpegSubtitle, CopiesOwnTheirPlanesAndTexts) {
  TRectangle text;
  MakeText(text, "words");
  // A text rectangle does not normally need a plane; this one has it so that copying the pointer
  // along would be noticed.
  text.pict.data[0] = static_cast<uint8_t*>(av_malloc(8));
  {
    TRectangle copy;
    // The result is the number of bytes copied, without the text's closing zero. For the bitmap
    // below it is 6 pixels plus 16 palette bytes, and for an empty rectangle 0.
    EXPECT_EQ(copy.assign(text), 5);
    EXPECT_STREQ(copy.text, "words");
    EXPECT_NE(copy.text, text.text);
    EXPECT_EQ(copy.pict.data[0], nullptr);
    EXPECT_EQ(copy.pict.linesize[0], 99);
  }
  TRectangle bitmap;
  MakeBitmap(bitmap, 1, 2, 3, 2);
  {
    TRectangle copy;
    EXPECT_EQ(copy.assign(bitmap), 3 * 2 + 16);
    EXPECT_NE(copy.pict.data[0], bitmap.pict.data[0]);
    EXPECT_EQ(std::memcmp(copy.pict.data[0], bitmap.pict.data[0], 6), 0);
  }
  TRectangle none;
  TRectangle copy;
  EXPECT_EQ(copy.assign(none), 0);
}

TEST(FfmpegSubtitle, ScaleToAnotherRenderSize) {
  TSubtitle src;
  src.render_width = 720;
  src.render_height = 576;
  src.timestamp = 3.5;
  src.end_display_time = 900;
  src.qel_tag = 7;
  ASSERT_TRUE(src.Alloc_rect(2));
  MakeBitmap(*src.rects[0], 10, 20, 4, 2);
  MakeText(*src.rects[1], "line");
  TSubtitle dst;
  // Both sides double, so positions and bitmap sizes double too: x 10 becomes 20 and w 4 becomes
  // 8. Text is copied unchanged.
  dst.render_width = 1440;
  dst.render_height = 1152;
  dst.pts = 99;
  ASSERT_TRUE(src.scale(dst));
  ASSERT_EQ(dst.num_rects, 2u);
  EXPECT_EQ(dst.rects[0]->x, 20);
  EXPECT_EQ(dst.rects[0]->y, 40);
  EXPECT_EQ(dst.rects[0]->w, 8);
  EXPECT_EQ(dst.rects[0]->h, 4);
  EXPECT_STREQ(dst.rects[1]->text, "line");
  EXPECT_EQ(dst.timestamp, 3.5);
  EXPECT_EQ(dst.qel_tag, 7);
  EXPECT_EQ(dst.pts, 99) << "its own";
  EXPECT_EQ(dst.render_width, 1440);

  test::TDebugLines lines;
  // A render size of 0x0 gives no factor to scale by, so the call fails and writes a debug line.
  TSubtitle nowhere;
  nowhere.init();
  EXPECT_FALSE(nowhere.scale(dst));
  EXPECT_EQ(lines.Count("Can't scale subtitle from 0x0 -> 1440x1152"), 1);
}

TEST(FfmpegSubtitle, RectangleArrays) {
  TSubtitle s;
  EXPECT_TRUE(s.Alloc_rect(0));
  EXPECT_EQ(s.num_rects, 0u);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(AVSubtitle::IsEmpty(nullptr));

  TRectangle r;
  MakeBitmap(r, 0, 0, 2, 2);
  EXPECT_FALSE(s.add_rect(&r)) << "the record owns no rectangles yet";
  // new_rect makes the record the owner of its array, after which add_rect accepts copies. The
  // order matters: the same add_rect failed just before.
  AVSubtitleRect* fresh = s.new_rect();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(s.own_buffer);
  EXPECT_TRUE(s.add_rect(&r));
  EXPECT_FALSE(s.add_rect(nullptr));
  TRectangle empty_text;
  empty_text.subt_type = SUBTITLE_TEXT;
  EXPECT_FALSE(s.add_rect(&empty_text)) << "an empty copy does not count";
  EXPECT_EQ(s.num_rects, 2u);
  {
    // Three allocations cover the rectangle, its pixels and its palette; the fourth, for the
    // larger array, fails.
    test::TFailingAllocations failing(3);  // the copy is made, the array cannot grow
    EXPECT_FALSE(s.add_rect(&r));
  }
  EXPECT_EQ(s.num_rects, 2u) << "the rectangles it had are kept";

  // Someone else's rectangles: nothing is added to them, nor freed.
  AVSubtitleRect* mine[1] = {fresh};
  TSubtitle mapped;
  mapped.rects = mine;
  mapped.num_rects = 1;
  EXPECT_EQ(mapped.new_rect(), nullptr);
  mapped.free_rect();
  EXPECT_EQ(mapped.rects, nullptr);

  TSubtitle copy;
  const int64_t slot = sizeof(AVSubtitleRect) + sizeof(AVSubtitleRect*);
  // Two slots, then 4 pixels and 16 palette bytes of the bitmap; the fresh rectangle holds nothing
  // more than its slot.
  EXPECT_EQ(s.duplicate(copy), 2 * slot + 4 + 16);
  ASSERT_EQ(copy.num_rects, 2u);
  EXPECT_NE(copy.rects[1]->pict.data[0], s.rects[1]->pict.data[0]);

  std::vector<AVSubtitleRect*> seen;
  // MoveNext comes before the first Current, and it stays false once the end is reached.
  auto e = s.getEnumerator();
  while (e.MoveNext()) seen.push_back(e.Current());
  EXPECT_EQ(seen, (std::vector<AVSubtitleRect*>{s.rects[0], s.rects[1]}));
  EXPECT_FALSE(e.MoveNext());

  {
    test::TFailingAllocations failing(2);  // the array and one rectangle of three
    EXPECT_FALSE(s.Alloc_rect(3));
  }
  // The count covers only the rectangle that was made, so freeing the record does not touch slots
  // that were never filled.
  EXPECT_EQ(s.num_rects, 1u);
  EXPECT_TRUE(s.own_buffer) << "what was made is freed with the record";
}
