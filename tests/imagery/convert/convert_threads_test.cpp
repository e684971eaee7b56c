// One converter, one picture, several threads converting disjoint stripes
// of it at once: the result is the one-thread result, and the threaded run
// (ThreadSanitizer) sees no race in the converters' state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imagery/convert/color_converters.h"
#include "imagery/picture_helpers.h"

namespace qel {
namespace {

TEST(ConvertThreads, OnePictureThroughOneConverterFromSeveralStripes) {
  struct Case {
    EPixelFormat src, dst;
  } cases[] = {
      {PFMT_YUV420P, PFMT_BGRA32},   {PFMT_BGRA32, PFMT_YUV420P},      {PFMT_PAL8, PFMT_YUV420P},
      {PFMT_ARGB32, PFMT_RGB8},      {PFMT_NV12, PFMT_YUV420P},        {PFMT_PAL4, PFMT_RGB24},
      {PFMT_YUYV422, PFMT_RGB565LE}, {PFMT_YUV422P10LE, PFMT_YUV420P},
  };
  constexpr int32_t kW = 96, kH = 64, kThreads = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.src)) + " -> " + PixelFormatName(c.dst));
    TColorConverterBase* cc = nullptr;
    ASSERT_TRUE(TColorConverters::get_cached(c.src, c.dst, cc));
    ASSERT_TRUE(cc->Sliceable());
    TQelPictureBase src, one, many;
    ASSERT_TRUE(src.alloc(kW, kH, c.src, true));
    test::Randomize(src, 21);
    ASSERT_TRUE(one.alloc(kW, kH, c.dst, true));
    ASSERT_TRUE(many.alloc(kW, kH, c.dst, true));
    test::FillBlocks(one, 0);
    test::FillBlocks(many, 0);
    cc->Convert(src, one, 0, kH);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { cc->Convert(src, many, t * kH / kThreads, kH / kThreads); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(test::SamePixels(one, many));
    src.free();
    one.free();
    many.free();
  }
}

}  // namespace
}  // namespace qel
