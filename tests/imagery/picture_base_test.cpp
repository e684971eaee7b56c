#include "imagery/picture_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/debug_output.h"
#include "imagery/convert/color_converters.h"
#include "imagery/picture_helpers.h"
#include "imagery/row/bit_rows.h"
#include "imagery/row/row_harness.h"
#include "components/surface.h"

namespace qel {
namespace {

using test::Randomize;
using test::SamePixels;
using test::TScopedPicture;

// A memory manager that counts its blocks and can be told to fail.
struct TCountingMemory {
  static inline std::map<void*, size_t> blocks;
  static inline int fail_after = -1;  // calls that still succeed; -1: all
  static void* Get(size_t bytes) {
    if (fail_after == 0) return nullptr;
    if (fail_after > 0) --fail_after;
    void* p = DefaultPictureMemory().GetMem(bytes);
    blocks[p] = bytes;
    return p;
  }
  static void Free(void* p) {
    ASSERT_EQ(blocks.erase(p), 1u) << "a block this manager did not give out";
    DefaultPictureMemory().FreeMem(p);
  }
};

class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    TCountingMemory::blocks.clear();
    TCountingMemory::fail_after = -1;
    previous_ = SetPictureMemory({TCountingMemory::Get, TCountingMemory::Free});
    SetDebugOutputHook([this](const std::string& line) { debug_.push_back(line); });
  }
  void TearDown() override {
    SetDebugOutputHook(nullptr);
    SetPictureMemory(previous_);
    EXPECT_TRUE(TCountingMemory::blocks.empty()) << "blocks left: " << TCountingMemory::blocks.size();
  }
  std::vector<std::string> debug_;

 private:
  TPictureMemory previous_{};
};

// The bytes of a block that alloc asked for.
size_t BlockSize(const void* p) {
  const auto it = TCountingMemory::blocks.find(const_cast<void*>(p));
  return it == TCountingMemory::blocks.end() ? 0 : it->second;
}

// ---- allocation ---------------------------------------------------------------------

TEST_F(Picture, AllocationLayoutByFormatGroup) {
  struct Case {
    EPixelFormat f;
    int32_t w, h;
    bool no_align;
    int32_t ls0, ls1, ls2, size;
    int64_t off1, off2;  // data[1], data[2] from data[0]; -1 for none
  } cases[] = {
      {PFMT_YUV420P, 639, 479, false, 640, 320, 320, 460800, 307200 + 76800, 307200},
      // Unaligned, a chroma line still holds the last position of an odd width.
      {PFMT_YUV420P, 639, 479, true, 639, 320, 320, 639 * 480 + 2 * 320 * 240, 639 * 480 + 320 * 240, 639 * 480},
      {PFMT_NV12, 5, 3, true, 5, 6, 0, 5 * 4 + 6 * 2, 5 * 4, -1},
      {PFMT_YUV410P, 101, 51, false, 112, 32, 32, 112 * 52 + 2 * 32 * 13, 112 * 52 + 32 * 13, 112 * 52},
      {PFMT_YUV420P10LE, 101, 51, false, 208, 112, 112, 208 * 52 + 2 * 112 * 26, 208 * 52 + 112 * 26, 208 * 52},
      // Unaligned 10-bit: a chroma line holds 51 whole two-byte samples.
      {PFMT_YUV420P10LE, 101, 51, true, 202, 102, 102, 202 * 52 + 2 * 102 * 26, 202 * 52 + 102 * 26, 202 * 52},
      {PFMT_YUV422P16BE, 3, 2, true, 6, 4, 4, 6 * 2 + 2 * 4 * 2, 6 * 2 + 4 * 2, 6 * 2},
      {PFMT_GBRP, 101, 51, false, 112, 112, 112, 3 * 112 * 51, 2 * 112 * 51, 112 * 51},
      // NV12: a line of plane 1 holds U and V of every position.
      {PFMT_NV12, 101, 51, false, 112, 128, 0, 112 * 52 + 128 * 26, 112 * 52, -1},
      {PFMT_NV21, 640, 480, false, 640, 640, 0, 640 * 480 * 3 / 2, 640 * 480, -1},
      {PFMT_YUYV422, 101, 51, false, 208, 0, 0, 208 * 52, -1, -1},
      {PFMT_UYYVYY411, 101, 51, false, 160, 0, 0, 160 * 52, -1, -1},
      {PFMT_RGB24, 101, 51, true, 303, 0, 0, 303 * 52, -1, -1},
      {PFMT_BGRA32, 101, 51, false, 416, 0, 0, 416 * 52, -1, -1},
      {PFMT_RGBA64LE, 3, 3, false, 32, 0, 0, 32 * 4, -1, -1},
      // Sub-byte pixels: the last byte of a row counts whole.
      {PFMT_MONOWHITE, 101, 51, true, 13, 0, 0, 13 * 52, -1, -1},
      {PFMT_RGB4, 101, 51, true, 51, 0, 0, 51 * 52, -1, -1},
      {PFMT_PAL8, 101, 51, false, 112, 1024, 0, 112 * 51 + 1024, 112 * 51, -1},
      {PFMT_PAL2, 7, 2, true, 7, 16, 0, 7 * 2 + 16, 14, -1},
      {PFMT_YUVPAL4, 7, 2, true, 7, 64, 0, 7 * 2 + 64, 14, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << PixelFormatName(c.f) << " " << c.w << "x" << c.h
                                    << (c.no_align ? " NoAlign" : ""));
    TQelPictureBase pic;
    ASSERT_TRUE(pic.alloc(c.w, c.h, c.f, false, c.no_align));
    EXPECT_EQ(pic.linesize[0], c.ls0);
    EXPECT_EQ(pic.linesize[1], c.ls1);
    EXPECT_EQ(pic.linesize[2], c.ls2);
    EXPECT_EQ(pic.linesize[3], 0);
    EXPECT_EQ(pic.buffer_size, c.size);
    EXPECT_EQ(pic.data[1] ? pic.data[1] - pic.data[0] : -1, c.off1);
    EXPECT_EQ(pic.data[2] ? pic.data[2] - pic.data[0] : -1, c.off2);
    EXPECT_EQ(BlockSize(pic.data[0]), size_t(c.size) + 16);
    EXPECT_EQ(pic.width, c.w);
    EXPECT_EQ(pic.height, c.h);
    EXPECT_TRUE(pic.own_buffer);
    EXPECT_EQ(pic.pixel_format, c.f);
    pic.free();
  }
}

// What every operation asks of a record before it touches a byte: the
// planes of its format, lines that hold their rows (whole chroma samples and
// pixel groups), an alpha plane of a byte a pixel, and for an owned record
// rows inside its block.
TEST_F(Picture, FitsAsksForThePlanesLinesAndBlockThePictureNeeds) {
  enum Change {
    None,
    Height,
    Width,
    NoPlane1,
    NoPlane0,
    Line0Short,
    Line1Short,
    AlphaShort,
    AlphaLong,
    NoPalette,
    Mapped,
    Flipped,
    Shrunk,
    Freed
  };
  struct Case {
    EPixelFormat f;
    int32_t w, h;
    bool no_align;
    Change change;
    int32_t by;  // the change's amount
    bool fits;
  } cases[] = {
      {PFMT_YUV420P, 8, 8, false, None, 0, true},
      {PFMT_YUV420P, 8, 8, false, Width, 8, true},      // 9 wide: the lines of 16 hold it
      {PFMT_YUV420P, 8, 8, false, Height, 1, false},    // a ninth row's chroma lies past the block
      {PFMT_YUV420P, 8, 8, false, Mapped, 1000, true},  // a mapped record: its owner's word
      {PFMT_YUV420P, 8, 8, false, NoPlane1, 0, false},
      {PFMT_YUV420P, 8, 8, false, NoPlane0, 0, false},
      {PFMT_YUV420P, 3, 3, true, None, 0, true},
      {PFMT_YUV420P, 3, 3, true, Width, 1, false},       // 4 samples in a line of 3
      {PFMT_YUV420P, 3, 3, true, Line1Short, 1, false},  // one chroma sample for two positions
      {PFMT_YUV420P10LE, 5, 2, true, Line1Short, 1, false},
      {PFMT_NV12, 3, 3, true, None, 0, true},
      {PFMT_NV12, 3, 3, true, Line1Short, 1, false},  // U and V of both positions: 4 bytes
      {PFMT_YUYV422, 3, 1, true, None, 0, true},
      {PFMT_YUYV422, 3, 1, true, Line0Short, 2, false},  // the last pixel group whole: 8 bytes
      {PFMT_MONOWHITE, 9, 2, true, Line0Short, 1, false},
      {PFMT_RGB4, 3, 2, true, None, 0, true},
      {PFMT_BGRA32, 5, 5, true, Line0Short, 1, false},
      {PFMT_RGB24, 8, 4, false, AlphaShort, 1, false},
      {PFMT_PAL8, 4, 4, false, NoPalette, 0, false},
      {PFMT_BGRA32, 4, 3, false, Height, 1, true},  // packed rows are allocated in pairs
      {PFMT_BGRA32, 4, 3, false, Height, 2, false},
      {PFMT_YUV420P, 7, 7, false, AlphaLong, 16, false},  // seven alpha lines of 32 in a block of 7 x 16
      {PFMT_YUV420P, 7, 7, false, Height, 1, false},      // an eighth alpha row; the chroma rows still hold it
      {PFMT_BGRA32, 5, 4, false, Flipped, 0, true},       // rows named bottom up
      {PFMT_BGRA32, 5, 4, false, Shrunk, 0, true},        // a rectangle of it
      {PFMT_YUV420P, 8, 8, false, Freed, 0, false},       // a copy of a record whose block is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << PixelFormatName(c.f) << " " << c.w << "x" << c.h << " change " << c.change);
    TQelPictureBase pic;
    const bool alpha = c.change == AlphaShort || c.change == AlphaLong || c.f == PFMT_YUV420P;
    ASSERT_TRUE(pic.alloc(c.w, c.h, c.f, alpha, c.no_align));
    TQelPictureBase r = pic;
    switch (c.change) {
      case None:
        break;
      case Height:
        r.height += c.by;
        break;
      case Width:
        r.width += c.by;
        break;
      case NoPlane0:
        r.data[0] = nullptr;
        break;
      case NoPlane1:
        r.data[1] = nullptr;
        break;
      case Line0Short:
        r.linesize[0] -= c.by;
        break;
      case Line1Short:
        r.linesize[1] -= c.by;
        break;
      case AlphaShort:
        r.linesize[3] = r.width - c.by;
        break;
      case AlphaLong:
        r.linesize[3] += c.by;
        break;
      case Flipped:
        r.data[0] += int64_t{r.linesize[0]} * (r.height - 1);
        r.linesize[0] = -r.linesize[0];
        break;
      case Shrunk:
        r.ShrinkToRect({1, 1, 5, 4});
        break;
      case NoPalette:
        r.data[1] = nullptr;
        break;
      case Mapped:
        r.own_buffer = false;
        r.height += c.by;
        break;
      case Freed:
        pic.free();
        break;
    }
    EXPECT_EQ(r.fits(), c.fits);
    pic.free();
  }
  TQelPictureBase none{};
  EXPECT_FALSE(none.fits());  // no format
  EXPECT_TRUE(none.fits(0, 5, PFMT_RGB24));  // nothing of a zero size is touched
  EXPECT_FALSE(none.fits(-1, 4, PFMT_RGB24));
  EXPECT_FALSE(none.fits(1, 1, PFMT_RGB24));
  EXPECT_FALSE(none.fits(1, 1, PFMT_NONE));
  EXPECT_FALSE(none.fits(1, 1, static_cast<EPixelFormat>(1000)));
  EXPECT_TRUE(none.fits(16, 16, PFMT_DXVA2_VLD));
}

TEST_F(Picture, EverySampleOfEveryFormatLiesInsideItsBlock) {
  for (int32_t f = 1; f < kPixelFormatCount; ++f) {
    const auto fmt = static_cast<EPixelFormat>(f);
    if (PixelFormatInfo(fmt).pixel_type == PT_HW) continue;
    for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {33, 17}, {64, 2}})
      for (bool no_align : {false, true}) {
        SCOPED_TRACE(testing::Message() << PixelFormatName(fmt) << " " << w << "x" << h << " " << no_align);
        TQelPictureBase pic;
        ASSERT_TRUE(pic.alloc(w, h, fmt, true, no_align));
        const uint8_t* end = pic.data[0] + pic.buffer_size;
        for (int p = 0; p < 3; ++p) {
          if (!pic.data[p] || (p > 0 && pic.infos().pixel_type == PT_PALETTE)) continue;
          const int32_t rows = pic.plane_height(p);
          if (rows == 0 || pic.plane_row_bytes(p) == 0) continue;  // less than one chroma sample
          EXPECT_LE(pic.data[p] + (rows - 1) * int64_t{pic.linesize[p]} + pic.plane_row_bytes(p), end) << p;
        }
        if (pic.infos().pixel_type == PT_PALETTE) {
          EXPECT_EQ(pic.data[1] + (4 << pic.infos().cbits), end);
        }
        if (pic.data[3]) {
          EXPECT_LE(int64_t{pic.height} * pic.linesize[3] + 16, int64_t(BlockSize(pic.data[3])));
        }
        pic.free();
      }
  }
}

TEST_F(Picture, AllocEdgeCases) {
  TQelPictureBase pic;
  // Nothing to allocate: true, unchanged.
  pic.main_alpha = 7;
  EXPECT_TRUE(pic.alloc(0, 480, PFMT_YUV420P));
  EXPECT_TRUE(pic.alloc(640, 480, PFMT_NONE));  // the record's own format: none
  EXPECT_EQ(pic.main_alpha, 7);
  EXPECT_EQ(pic.data[0], nullptr);
  // The same size and format again keeps the planes.
  ASSERT_TRUE(pic.alloc(64, 32, PFMT_RGB24, true, true));
  uint8_t* planes[4];
  pic.pixel_planes(0, 0, planes);
  EXPECT_TRUE(pic.alloc(64, 32, PFMT_NONE));
  EXPECT_EQ(pic.data[0], planes[0]);
  // The alpha plane: aligned whatever NoAlign says, not part of buffer_size.
  EXPECT_EQ(pic.linesize[0], 192);
  EXPECT_EQ(pic.linesize[3], 64);
  EXPECT_EQ(pic.buffer_size, 192 * 32);
  EXPECT_TRUE(pic.has_alpha());
  pic.free();
  ASSERT_TRUE(pic.alloc(7, 3, PFMT_RGB24, true, true));
  EXPECT_EQ(pic.linesize[3], 16);
  pic.free();
  // A format with alpha of its own, or a palette, gets no alpha plane.
  for (EPixelFormat f : {PFMT_BGRA32, PFMT_GRAY8A, PFMT_PAL8}) {
    ASSERT_TRUE(pic.alloc(8, 8, f, true));
    EXPECT_FALSE(pic.has_alpha()) << PixelFormatName(f);
    pic.free();
  }
  // Hardware formats: false, with size and format, and no memory.
  EXPECT_FALSE(pic.alloc(320, 240, PFMT_DXVA2_VLD));
  EXPECT_EQ(pic.width, 320);
  EXPECT_EQ(pic.height, 240);
  EXPECT_EQ(pic.pixel_format, PFMT_DXVA2_VLD);
  EXPECT_TRUE(pic.own_buffer);
  EXPECT_EQ(pic.data[0], nullptr);
  pic.free();
}

TEST_F(Picture, RefusedSizesGiveAnEmptyRecordAndSayWhy) {
  struct Case {
    int32_t w, h;
    EPixelFormat f;
  } cases[] = {
      {-1, 10, PFMT_RGB24},          {10, -2, PFMT_YUV420P},
      {40000, 40000, PFMT_BGRA32},    // 6.4 GB: beyond what buffer_size holds
      {0x7FFFFFFF, 1, PFMT_YUV420P},  // the line size alone overflows 32 bits
      {46341, 46341, PFMT_GRAY8},     // just over 2^31 bytes
      {1 << 30, 1, PFMT_RGBA64LE},   {8, 8, static_cast<EPixelFormat>(200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << int(c.f));
    debug_.clear();
    TQelPictureBase pic;
    pic.timestamp = 3;
    EXPECT_FALSE(pic.alloc(c.w, c.h, c.f));
    EXPECT_TRUE(pic.is_empty());
    EXPECT_EQ(pic.timestamp, 0);
    EXPECT_FALSE(pic.own_buffer);
    ASSERT_EQ(debug_.size(), 1u);
    EXPECT_NE(debug_[0].find("Picture alloc"), std::string::npos) << debug_[0];
  }
  TQelPictureBase pic;
  EXPECT_FALSE(pic.alloc_buffer(-1, 10));
  EXPECT_FALSE(pic.alloc_buffer(65536, 65536));
  EXPECT_TRUE(pic.is_empty());
}

TEST_F(Picture, NoMemoryGivesAnEmptyRecordAndLeaksNothing) {
  TQelPictureBase pic;
  TCountingMemory::fail_after = 0;
  EXPECT_FALSE(pic.alloc(16, 16, PFMT_YUV420P));
  EXPECT_TRUE(pic.is_empty());
  // The main block, then no alpha block: the main block goes back.
  TCountingMemory::fail_after = 1;
  EXPECT_FALSE(pic.alloc(16, 16, PFMT_YUV420P, true));
  EXPECT_TRUE(pic.is_empty());
  EXPECT_EQ(pic.data[0], nullptr);
  TCountingMemory::fail_after = 0;
  EXPECT_FALSE(pic.alloc_buffer(16, 16));
  TCountingMemory::fail_after = -1;
  EXPECT_TRUE(pic.alloc_buffer(100, 3));
  EXPECT_EQ(pic.buffer_size, 300);
  EXPECT_EQ(pic.linesize[0], 100);
  EXPECT_EQ(pic.pixel_format, PFMT_NONE);
  EXPECT_EQ(pic.width, 0);
  EXPECT_EQ(pic.height, 3);
  pic.free();
}

TEST_F(Picture, FreeReleasesOnlyOwnedPlanes) {
  TQelPictureBase pic;
  ASSERT_TRUE(pic.alloc(32, 16, PFMT_YUV420P, true));
  pic.main_alpha = 200;
  pic.timestamp = 1.5;
  TQelPictureBase view = pic;  // a mapping of the same planes
  view.own_buffer = false;
  view.free(true);
  EXPECT_EQ(TCountingMemory::blocks.size(), 2u);  // main and alpha block still there
  pic.free(false);
  EXPECT_TRUE(TCountingMemory::blocks.empty());
  EXPECT_EQ(pic.width, 32);
  EXPECT_EQ(pic.height, 16);
  EXPECT_EQ(pic.pixel_format, PFMT_YUV420P);
  EXPECT_EQ(pic.main_alpha, 200);
  EXPECT_EQ(pic.timestamp, 1.5);
  EXPECT_EQ(pic.data[0], nullptr);
  EXPECT_EQ(pic.data[3], nullptr);
  EXPECT_EQ(pic.linesize[0], 0);
  EXPECT_EQ(pic.buffer_size, 0);
  EXPECT_FALSE(pic.own_buffer);
  pic.free(true);
  EXPECT_EQ(pic.width, 0);
}

// ---- geometry -------------------------------------------------------------------------

TEST_F(Picture, PlaneAddressesAndOffsetsAgreeInEveryGroup) {
  const EPixelFormat formats[] = {PFMT_YUV420P, PFMT_YUV410P,   PFMT_NV12,  PFMT_NV21,      PFMT_YUV422P16LE,
                                  PFMT_GBRP,    PFMT_YUYV422,   PFMT_RGB24, PFMT_BGRA32,    PFMT_RGB48LE,
                                  PFMT_GRAY8,   PFMT_MONOBLACK, PFMT_PAL8,  PFMT_YUV444P9BE};
  for (EPixelFormat f : formats) {
    SCOPED_TRACE(PixelFormatName(f));
    TQelPictureBase pic;
    ASSERT_TRUE(pic.alloc(64, 32, f, true));
    const TPixelFormatInformation& fi = pic.infos();
    const int32_t X = 8, Y = 4;
    uint8_t* at[4];
    pic.pixel_planes(X, Y, at);
    const uint8_t* palette = fi.pixel_type == PT_PALETTE ? pic.data[1] : nullptr;
    TQelPictureBase view = pic;
    view.own_buffer = false;
    view.PixelOffset(X, Y);
    EXPECT_EQ(view.data[0], at[0]);
    if (fi.pixel_type == PT_PLANAR) {
      EXPECT_EQ(view.data[1], at[1]);
      EXPECT_EQ(view.data[2], at[2]);
    }
    if (palette) {
      EXPECT_EQ(view.data[1], palette);  // the palette stays
    }
    // The alpha plane: one byte per pixel, packed and 16-bit formats alike.
    if (pic.data[3]) {
      EXPECT_EQ(at[3], pic.data[3] + X + Y * pic.linesize[3]);
      EXPECT_EQ(view.data[3], at[3]);
    }
    // Samples of a chroma position: NV12 and NV21 hold two per position.
    if (fi.pixel_type == PT_PLANAR) {
      const int bytes = SampleBytes(fi) * (fi.nb_planes == 2 ? 2 : 1);
      EXPECT_EQ(pic.plane_ptr(1, 2 << fi.x_chroma_shift, 0) - pic.data[1], 2 * bytes);
      EXPECT_EQ(pic.plane_width(1), 64 >> fi.x_chroma_shift);
      EXPECT_EQ(pic.plane_height(1), 32 >> fi.y_chroma_shift);
    }
    EXPECT_EQ(pic.plane_ptr(4, X, Y), at[0]);  // planes count mod 4
    EXPECT_EQ(pic.plane_width(0), 64);
    EXPECT_EQ(pic.plane_height(0), 32);
    pic.free();
  }
}

TEST_F(Picture, ShrinkToRectClipsAndMovesTheOrigin) {
  TQelPictureBase pic;
  ASSERT_TRUE(pic.alloc(100, 50, PFMT_YUV420P));
  TQelPictureBase view = pic;
  view.own_buffer = false;
  view.ShrinkToRect({10, 20, 200, 40});
  EXPECT_EQ(view.width, 90);
  EXPECT_EQ(view.height, 20);
  EXPECT_EQ(view.data[0], pic.plane_ptr(0, 10, 20));
  EXPECT_EQ(view.data[2], pic.plane_ptr(2, 10, 20));
  TQelPictureBase outside = pic;
  outside.own_buffer = false;
  outside.ShrinkToRect({200, 0, 300, 10});
  EXPECT_EQ(outside.width, 0);
  EXPECT_TRUE(outside.is_empty());
  EXPECT_EQ(pic.UVRect({10, 20, 101, 41}), (TRect{5, 10, 50, 20}));
  EXPECT_EQ(pic.Rect(), (TRect{0, 0, 100, 50}));
  pic.free();
}

TEST_F(Picture, HardwarePicturesCarryTheirSurfaceUnmoved) {
  auto surface = std::make_shared<TMemorySurface>(D3DFMT_X8R8G8B8, 4, 4, 16, 4);
  TQelPictureBase pic;
  pic.alloc(4, 4, PFMT_DXVA2_VLD);
  SetPictureSurface(pic, surface.get());
  pic.PixelOffset(2, 2);
  EXPECT_EQ(PictureSurface(pic), surface.get());
  EXPECT_FALSE(pic.has_alpha());
  EXPECT_EQ(pic.plane_ptr(3, 1, 1), nullptr);
  pic.free();  // releases no surface and no block
  EXPECT_EQ(surface.use_count(), 1);
  TQelPictureBase rgb;
  SetPictureSurface(rgb, surface.get());
  EXPECT_EQ(PictureSurface(rgb), nullptr);  // only hardware formats carry one
}

// ---- copy and comparison --------------------------------------------------------------

TEST_F(Picture, CopyIsExactInEveryGroup) {
  struct Case {
    EPixelFormat f;
    int32_t w, h;
    bool alpha;
  } cases[] = {
      {PFMT_YUV420P, 33, 17, false}, {PFMT_YUV420P, 32, 16, true},   {PFMT_NV12, 33, 18, false},
      {PFMT_YUV410P, 20, 8, true},   {PFMT_YUV422P16LE, 9, 5, true}, {PFMT_GBRP, 5, 3, false},
      {PFMT_YUYV422, 7, 3, false},   {PFMT_RGB24, 9, 4, true},       {PFMT_BGRA32, 3, 1, false},
      {PFMT_RGB48BE, 5, 5, true},    {PFMT_MONOWHITE, 13, 2, false}, {PFMT_RGB4, 3, 3, false},
      {PFMT_PAL8, 6, 6, false},      {PFMT_PAL2, 5, 2, false},       {PFMT_GRAY16LE, 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << PixelFormatName(c.f) << " " << c.w << "x" << c.h);
    TQelPictureBase src, dst;
    ASSERT_TRUE(src.alloc(c.w, c.h, c.f, c.alpha));
    Randomize(src, c.w * 31 + c.h);
    src.main_alpha = 128;
    src.blend_mode = BM_ALPHAOVER;
    src.sample_aspect_ratio = 1.25;
    src.timestamp = 2.5;
    src.duration = 0.04;
    src.structure = IMAGESTRUCTURE_TOPFIELD;
    ASSERT_TRUE(dst.copy(src));
    EXPECT_FALSE(dst.is_different(src));
    EXPECT_EQ(dst.has_alpha(), src.has_alpha());
    EXPECT_TRUE(SamePixels(src, dst));
    EXPECT_EQ(dst.main_alpha, 128);
    EXPECT_EQ(dst.blend_mode, BM_ALPHAOVER);
    EXPECT_EQ(dst.sample_aspect_ratio, 1.25);
    EXPECT_EQ(dst.timestamp, 2.5);
    EXPECT_EQ(dst.duration, 0.04);
    EXPECT_EQ(dst.structure, IMAGESTRUCTURE_TOPFIELD);
    // A second copy reuses the planes.
    uint8_t* planes = dst.data[0];
    Randomize(src, 7);
    ASSERT_TRUE(dst.copy(src));
    EXPECT_EQ(dst.data[0], planes);
    EXPECT_TRUE(SamePixels(src, dst));
    src.free();
    dst.free();
  }
}

TEST_F(Picture, CopyReallocatesADifferentLayoutAndSparesAViewsSurroundings) {
  TQelPictureBase src, dst;
  ASSERT_TRUE(src.alloc(16, 8, PFMT_RGB24));
  Randomize(src, 1);
  ASSERT_TRUE(dst.alloc(20, 8, PFMT_BGRA32, true));
  ASSERT_TRUE(dst.copy(src));
  EXPECT_EQ(dst.pixel_format, PFMT_RGB24);
  EXPECT_FALSE(dst.has_alpha());
  EXPECT_EQ(TCountingMemory::blocks.size(), 2u);  // src's and dst's, the old ones released
  EXPECT_TRUE(SamePixels(src, dst));
  // Views of 10 of a wider picture's 16 columns: their rows are shorter than
  // their line size, and what lies between them is not the views'.
  TQelPictureBase wide_src, wide_dst;
  ASSERT_TRUE(wide_src.alloc(16, 8, PFMT_RGB24));
  Randomize(wide_src, 2);
  ASSERT_TRUE(wide_dst.alloc(16, 8, PFMT_RGB24));
  std::memset(wide_dst.data[0], 0xEE, wide_dst.buffer_size);
  TQelPictureBase src_view = wide_src, dst_view = wide_dst;
  src_view.own_buffer = dst_view.own_buffer = false;
  src_view.width = dst_view.width = 10;
  ASSERT_TRUE(dst_view.copy(src_view));
  EXPECT_EQ(dst_view.data[0], wide_dst.data[0]);  // same layout: copied in place
  EXPECT_TRUE(SamePixels(src_view, dst_view));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 30; x < wide_dst.linesize[0]; ++x)
      ASSERT_EQ(wide_dst.data[0][y * wide_dst.linesize[0] + x], 0xEE) << y;
  wide_src.free();
  wide_dst.free();
  // Views of 3 of 16 pixels smaller than a byte end inside a byte; its other
  // bits are the wider picture's.
  for (EPixelFormat f : {PFMT_MONOBLACK, PFMT_RGB4}) {
    SCOPED_TRACE(PixelFormatName(f));
    const int bpp = PixelFormatInfo(f).bpp;
    TQelPictureBase wide, narrow;
    ASSERT_TRUE(wide.alloc(16, 2, f));
    ASSERT_TRUE(narrow.alloc(3, 2, f));
    std::memset(wide.data[0], 0xFF, wide.buffer_size);
    std::memset(narrow.data[0], 0x00, narrow.buffer_size);
    TQelPictureBase view = wide;
    view.own_buffer = false;
    view.width = 3;
    ASSERT_TRUE(view.copy(narrow));
    ASSERT_EQ(view.data[0], wide.data[0]);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const int pixel = BitPixel(wide.data[0] + y * wide.linesize[0], x, bpp);
        ASSERT_EQ(pixel, x < 3 ? 0 : (1 << bpp) - 1) << x << "," << y;
      }
    wide.free();
    narrow.free();
  }
  src.free();
  dst.free();
}

// A mapped source whose planes end where a page without access begins: copy
// reads the rows' bytes and not one more (sub-byte pixels counted up to
// whole bytes, the alpha plane one byte per pixel also for 16-bit formats).
TEST_F(Picture, CopyReadsNoFurtherThanTheSourcesLastSample) {
  struct Case {
    EPixelFormat f;
    int32_t w, h;
    int32_t ls0;
  } cases[] = {{PFMT_MONOBLACK, 13, 3, 2}, {PFMT_RGB4, 5, 2, 3}, {PFMT_GRAY16LE, 7, 2, 14}, {PFMT_RGB24, 5, 3, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.f));
    test::TPageEndRow pixels(size_t(c.ls0) * c.h), alpha(size_t(c.w) * c.h);
    TQelPictureBase src;
    src.pixel_format = c.f;
    src.width = c.w;
    src.height = c.h;
    src.data[0] = pixels.data();
    src.linesize[0] = c.ls0;
    src.data[3] = alpha.data();
    src.linesize[3] = c.w;
    for (size_t i = 0; i < pixels.size(); ++i) pixels.data()[i] = uint8_t(i * 7);
    for (size_t i = 0; i < alpha.size(); ++i) alpha.data()[i] = uint8_t(i * 3);
    TQelPictureBase dst;
    ASSERT_TRUE(dst.copy(src));
    EXPECT_TRUE(SamePixels(src, dst));
    EXPECT_EQ(dst.plane_row_bytes(0), c.ls0);
    EXPECT_EQ(dst.plane_row_bytes(3), c.w);
    dst.free();
  }
}

// What copy must move of a picture, counted here from the format alone: the
// rows and the bytes of each row of every plane, chroma samples and packed
// pixel groups that the size covers only in part counted whole.
struct TUsedArea {
  int planes = 0;
  int64_t rows[4] = {}, bytes[4] = {};
};

TUsedArea UsedArea(EPixelFormat f, int32_t w, int32_t h) {
  const TPixelFormatInformation& fi = PixelFormatInfo(f);
  const auto whole = [](int64_t n, int shift) { return (n + (1 << shift) - 1) >> shift; };
  const int64_t s = (fi.cbits + 7) / 8;
  TUsedArea u;
  if (fi.pixel_type == PT_PACKED) {
    u.planes = 1;
    u.rows[0] = h;
    u.bytes[0] = (whole(w, fi.x_chroma_shift) << fi.x_chroma_shift) * fi.bpp / 8;
    return u;
  }
  u.planes = fi.nb_planes;
  u.rows[0] = h;
  u.bytes[0] = w * s;
  for (int p = 1; p < u.planes; ++p) {
    u.rows[p] = whole(h, fi.y_chroma_shift);
    u.bytes[p] = whole(w, fi.x_chroma_shift) * s * (fi.nb_planes == 2 ? 2 : 1);
  }
  return u;
}

bool SameUsedBytes(const TQelPictureBase& a, const TQelPictureBase& b, const TUsedArea& u) {
  for (int p = 0; p < u.planes; ++p)
    for (int64_t y = 0; y < u.rows[p]; ++y)
      if (std::memcmp(a.data[p] + y * a.linesize[p], b.data[p] + y * b.linesize[p], size_t(u.bytes[p])) != 0) {
        ADD_FAILURE() << "plane " << p << " row " << y;
        return false;
      }
  return true;
}

// A mapped picture with the layout of another whose planes lie between guard
// bytes: every byte outside the used area, the gaps between rows included,
// keeps kFill.
class TGuardedPicture {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kFill = 0xA5;

  TGuardedPicture(const TQelPictureBase& like, const TUsedArea& u) : p(like), u_(u) {
    p.own_buffer = false;
    for (int k = 0; k < 4; ++k) p.data[k] = nullptr;
    for (int k = 0; k < u.planes; ++k) {
      blocks_[k].assign(2 * kGuard + size_t(u.rows[k]) * size_t(p.linesize[k]), kFill);
      p.data[k] = blocks_[k].data() + kGuard;
    }
  }

  bool Untouched() const {
    for (int k = 0; k < u_.planes; ++k)
      for (size_t i = 0; i < blocks_[k].size(); ++i) {
        const int64_t at = int64_t(i) - int64_t(kGuard);
        const bool used = at >= 0 && at / p.linesize[k] < u_.rows[k] && at % p.linesize[k] < u_.bytes[k];
        if (!used && blocks_[k][i] != kFill) {
          ADD_FAILURE() << "plane " << k << " byte " << at << " changed";
          return false;
        }
      }
    return true;
  }

  TQelPictureBase p;

 private:
  TUsedArea u_;
  std::vector<uint8_t> blocks_[4];
};

// A chroma sample of an odd size covers fewer pixels than the others (as the
// last pixel group of a packed 4:2:2 or 4:1:1 row does), and copy moves it
// with the rest, from a picture of its own and from one whose planes end
// where a page without access begins; a destination of the same layout
// keeps every byte around its planes.
TEST_F(Picture, CopyMovesTheLastChromaOfOddSizes) {
  const EPixelFormat formats[] = {PFMT_YUV420P, PFMT_YUV422P,     PFMT_YUV411P, PFMT_YUV440P, PFMT_YUV410P,
                                  PFMT_NV12,    PFMT_YUV420P16LE, PFMT_YUYV422, PFMT_UYVY422, PFMT_UYYVYY411};
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {3, 3}, {5, 2}, {2, 5}};
  std::mt19937 rng(11);
  for (const EPixelFormat f : formats)
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << PixelFormatName(f) << " " << w << "x" << h);
      const TUsedArea u = UsedArea(f, w, h);

      // Planes at the end of their pages, rows 3 bytes longer than their
      // samples.
      std::vector<std::unique_ptr<test::TPageEndRow>> pages;
      TQelPictureBase mapped;
      mapped.pixel_format = f;
      mapped.width = w;
      mapped.height = h;
      for (int p = 0; p < u.planes; ++p) {
        mapped.linesize[p] = int32_t(u.bytes[p] + 3);
        pages.push_back(std::make_unique<test::TPageEndRow>(size_t((u.rows[p] - 1) * mapped.linesize[p] + u.bytes[p])));
        for (size_t i = 0; i < pages.back()->size(); ++i) pages.back()->data()[i] = uint8_t(rng());
        mapped.data[p] = pages.back()->data();
      }
      TScopedPicture owned(w, h, f);
      ASSERT_FALSE(owned.p.is_empty());
      for (int32_t i = 0; i < owned.p.buffer_size; ++i) owned.p.data[0][i] = uint8_t(rng());

      for (const TQelPictureBase* src : {&mapped, &owned.p}) {
        SCOPED_TRACE(src == &mapped ? "mapped source" : "owned source");
        TQelPictureBase fresh;
        ASSERT_TRUE(fresh.copy(*src));
        EXPECT_TRUE(SameUsedBytes(*src, fresh, u));
        ASSERT_TRUE(fresh.copy(*src));  // into its own planes again, now of the same layout
        EXPECT_TRUE(SameUsedBytes(*src, fresh, u));
        fresh.free();

        TGuardedPicture guarded(*src, u);
        ASSERT_TRUE(guarded.p.copy(*src));
        EXPECT_TRUE(SameUsedBytes(*src, guarded.p, u));
        EXPECT_TRUE(guarded.Untouched());
      }
    }
}

TEST_F(Picture, ComparisonsLookAtTheirOwnFields) {
  TQelPictureBase a, b;
  a.linesize[0] = b.linesize[0] = 64;
  a.height = b.height = 10;
  a.pixel_format = b.pixel_format = PFMT_BGRA32;
  a.width = 16;
  b.width = 15;
  EXPECT_FALSE(a.is_different(b));  // the width is not compared
  EXPECT_FALSE(a.is_equivalent(b));
  EXPECT_TRUE(a.same_linesize(b));
  b.width = 16;
  EXPECT_TRUE(a.is_equivalent(b));
  b.linesize[3] = 16;
  EXPECT_TRUE(a.is_different(b));
  EXPECT_TRUE(a.same_linesize(b));  // BGRA32 has one plane
  b.pixel_format = PFMT_YUV420P;
  EXPECT_TRUE(a.is_different(b));
  EXPECT_FALSE(a.same_linesize(b));
}

// ---- hardware surfaces ----------------------------------------------------------------

// Reads an X8R8G8B8 surface into BGRA32 (what the conversion unit's surface
// converter does), so that copy's read-back path has a converter to find.
class TSurfaceReader : public TColorConverterBase {
 public:
  TSurfaceReader(EPixelFormat s, EPixelFormat d) : TColorConverterBase(s, d) {
    SetConvert([](const TQelPictureBase& src, TQelPictureBase& dst, int32_t start, int32_t stripe) {
      auto surface = TakeSurfaceReference(PictureSurface(src));
      TLockedRect r;
      if (!surface || surface->LockRect(r) != S_OK) return;
      for (int32_t y = start; y < start + stripe; ++y)
        std::memcpy(dst.data[0] + y * dst.linesize[0], static_cast<uint8_t*>(r.pBits) + y * r.Pitch, 4 * dst.width);
      surface->UnlockRect();
    });
  }
};

const TColorConverterClass kSurfaceReader{
    "TSurfaceReader", [](EPixelFormat s, EPixelFormat d) { return s == PFMT_DXVA2_VLD && d == PFMT_BGRA32; },
    [](EPixelFormat s, EPixelFormat d, float, float, float, TYUVStandard) -> std::unique_ptr<TColorConverterBase> {
      return std::make_unique<TSurfaceReader>(s, d);
    }};

TEST_F(Picture, CopyReadsSurfacesBackThroughTheRegistry) {
  const bool registered = TColorConverters::RegisterConverter(&kSurfaceReader);
  auto surface = std::make_shared<TMemorySurface>(D3DFMT_X8R8G8B8, 6, 4, 32, 4);
  for (size_t i = 0; i < surface->Size(); ++i) surface->Bits()[i] = static_cast<uint8_t>(i);
  TQelPictureBase hw;
  hw.pixel_format = PFMT_DXVA2_VLD;
  hw.width = 6;
  hw.height = 4;
  hw.timestamp = 9;
  SetPictureSurface(hw, surface.get());

  TQelPictureBase dst;
  ASSERT_TRUE(dst.copy(hw));
  EXPECT_EQ(dst.pixel_format, PFMT_BGRA32);
  EXPECT_EQ(dst.width, 6);
  EXPECT_EQ(dst.timestamp, 9);
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(std::memcmp(dst.data[0] + y * dst.linesize[0], surface->Bits() + y * 32, 24), 0);
  EXPECT_FALSE(surface->Locked());

  // Another surface format reads back as YUV420P, through the surface
  // converter of the conversion unit.
  auto nv12 = std::make_shared<TMemorySurface>(MakeFourCC('N', 'V', '1', '2'), 6, 4, 16, 6);
  SetPictureSurface(hw, nv12.get());
  ASSERT_TRUE(dst.copy(hw));
  EXPECT_EQ(dst.pixel_format, PFMT_YUV420P);
  EXPECT_EQ(nv12->LockCalls(), 1);
  EXPECT_FALSE(nv12->Locked());

  // No description, or no surface at all: false, with the target released.
  nv12->SetDescResult(E_FAIL);
  EXPECT_FALSE(dst.copy(hw));
  EXPECT_TRUE(dst.is_empty());
  EXPECT_EQ(dst.timestamp, 0);
  SetPictureSurface(hw, nullptr);
  EXPECT_FALSE(dst.copy(hw));
  if (registered) TColorConverters::UnRegisterConverter(&kSurfaceReader);
}

}  // namespace
}  // namespace qel
