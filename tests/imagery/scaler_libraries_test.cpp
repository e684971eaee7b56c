// The scaler with its optional libraries: every row with neither library,
// with the maker's (a stand-in built beside this executable), with a broken
// one, and with the system's libswscale; formats mapped by name and the ones
// refused; and the loaded libswscale binding to its own libavutil, never to
// the FFmpeg-compatible functions of this code base.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ffmpeg/ffmpeg_dictionary.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg/ffmpeg_test_support.h"
#include "imagery/convert/color_converters.h"
#include "imagery/picture_helpers.h"
#include "imagery/resample/resamplers.h"
#include "imagery/scaler.h"
#include "imagery/scaler_libraries.h"
#include "platform/module_loader.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::TScopedPicture;

std::string ExecutableDir() {
  char buf[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path().string() : ".";
}

// The stand-ins of the build: "complete" or "broken" (no qels_scale).
std::string Plugin(const char* variant) { return ExecutableDir() + "/qelscaler_" + variant + "/libqelscaler.so"; }

// Loads the libraries from other files for one test and puts the start-up's
// back afterwards. (No scaler may outlive it.)
class TLibraryScope {
 public:
  explicit TLibraryScope(const TScalerLibraryFiles& files) {
    UnloadScalerLibraries();
    previous_ = SetScalerLibraryFiles(files);
    loaded_ = LoadScalerLibraries();
  }
  ~TLibraryScope() {
    UnloadScalerLibraries();
    SetScalerLibraryFiles(previous_);
    LoadScalerLibraries();
  }
  int32_t Loaded() const { return loaded_; }

 private:
  TScalerLibraryFiles previous_;
  int32_t loaded_ = 0;
};

// The stand-in's call counters, reached through the loaded library.
struct TPluginCounters {
  int* calls;    // getContext, scale, freeContext
  int* context;  // the last getContext's first seven arguments
  int* slice;    // the last scale's first line and line count
};
TPluginCounters Counters(const std::string& file) {
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(h, nullptr);
  TPluginCounters c{static_cast<int*>(dlsym(h, "qels_test_calls")),
                    static_cast<int*>(dlsym(h, "qels_test_last_context")),
                    static_cast<int*>(dlsym(h, "qels_test_last_slice"))};
  dlclose(h);  // the scaler unit keeps its own reference
  return c;
}

constexpr EScaler kIppRows[] = {SCALER_IPP_NN,         SCALER_IPP_LINEAR, SCALER_IPP_CUBIC, SCALER_IPP_BSPLINE,
                                SCALER_IPP_CATMULLROM, SCALER_IPP_B05C03, SCALER_IPP_SUPER, SCALER_IPP_LANCZOS};

// ---- neither library ----------------------------------------------------------------

TEST(ScalerLibraries, WithNeitherLibraryEveryRowUsesItsFallbackAndSaysSo) {
  test::TempDir empty;
  test::TDebugLines lines;
  TLibraryScope scope({empty.file("libqelscaler.so"), empty.file("libswscale.so.6")});
  EXPECT_EQ(scope.Loaded(), 0);
  EXPECT_FALSE(QelScalerLoaded());
  EXPECT_FALSE(SwscaleLoaded());
  EXPECT_TRUE(lines.Has(empty.file("libqelscaler.so"), "not loaded"));
  EXPECT_TRUE(lines.Has(empty.file("libswscale.so.6"), "use their built-in fallbacks"));

  TScopedPicture src(40, 30, PFMT_BGRA32);
  test::Randomize(src.p, 9);
  for (int i = 0; i < kScalerCount; ++i) {
    const auto s = static_cast<EScaler>(i);
    const TScalerInfo& row = ScalerTable[i];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ScalerLibraryAvailable(s), row.Library == SCALER_LIB_BUILTIN);
    TScopedPicture got(20, 15, PFMT_BGRA32), want(20, 15, PFMT_BGRA32);
    TQelScaler scaler(src.p, got.p, s);
    ASSERT_TRUE(scaler.Initialized());
    EXPECT_EQ(scaler.Requested(), s);
    EXPECT_EQ(scaler.Scaler(), row.Fallback);
    EXPECT_EQ(scaler.Path(), TQelScaler::TPath::Rescale);
    ASSERT_NE(scaler.Kernel(), nullptr);
    EXPECT_STREQ(scaler.Kernel()->ClassName(), KernelClasses[ScalerTable[row.Fallback].Id].ClassName);
    scaler.scale(nullptr, &got.p);
    TQelScaler fallback(src.p, want.p, row.Fallback);
    fallback.scale(nullptr, &want.p);
    EXPECT_TRUE(test::SamePixels(got.p, want.p));
  }
  // The pairs a reader of the table would look up first.
  const struct {
    EScaler asked, serves;
    const char* kernel;
  } named[] = {{SCALER_SWS_BICUBIC, SCALER_QEL_CUBIC, "TQelCubicKernel"},
               {SCALER_IPP_SUPER, SCALER_QEL_LANCZOS, "TQelLanczosKernel"},
               {SCALER_QEL_MITCHELL, SCALER_QEL_MITCHELL, "TQelMitchellKernel"},
               {SCALER_QEL_SPLINE, SCALER_QEL_SPLINE, "TQelSplineKernel"}};
  for (const auto& n : named) {
    TQelScaler scaler(40, 30, PFMT_BGRA32, 20, 15, PFMT_BGRA32, n.asked);
    EXPECT_EQ(scaler.Scaler(), n.serves);
    ASSERT_NE(scaler.Kernel(), nullptr);
    EXPECT_STREQ(scaler.Kernel()->ClassName(), n.kernel);
  }
}

// ---- the maker's library --------------------------------------------------------------

TEST(ScalerLibraries, TheMakersLibraryServesItsRowsWithTheCallShapesAndFreesItsContexts) {
  test::TempDir empty;
  const std::string file = Plugin("complete");
  TLibraryScope scope({file, empty.file("libswscale.so.6")});
  ASSERT_EQ(scope.Loaded(), 2) << file;
  ASSERT_NE(QelScalerEntries().ResizeBitmap32omp, nullptr);
  const TPluginCounters c = Counters(file);
  ASSERT_NE(c.calls, nullptr);

  TScopedPicture src(40, 30, PFMT_BGRA32);
  test::Randomize(src.p, 3);
  for (const EScaler s : kIppRows) {
    SCOPED_TRACE(ScalerTable[s].Name);
    const int frees = c.calls[2];
    TScopedPicture dst(20, 15, PFMT_BGRA32);
    {
      TQelScaler scaler(src.p, dst.p, s);
      ASSERT_TRUE(scaler.Initialized());
      EXPECT_EQ(scaler.Scaler(), s);
      EXPECT_EQ(scaler.Path(), TQelScaler::TPath::Library);
      EXPECT_NE(scaler.LibraryContext(), nullptr);
      // Sizes, the maker's numbers of BGRA (our ff_pixfmt column) and the
      // row's interpolation code.
      const int want[7] = {40, 30, 30, 20, 15, 30, ScalerTable[s].Id};
      EXPECT_EQ(std::memcmp(c.context, want, sizeof want), 0);
      scaler.scale();
      EXPECT_EQ(c.slice[0], 0);
      EXPECT_EQ(c.slice[1], 30);
    }
    EXPECT_EQ(c.calls[2], frees + 1);
    // The stand-in's nearest neighbour: destination (x, y) is source (2x, 2y).
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 20; ++x)
        ASSERT_EQ(std::memcmp(dst.p.data[0] + y * dst.p.linesize[0] + 4 * x,
                              src.p.data[0] + 2 * y * src.p.linesize[0] + 8 * x, 4),
                  0);
  }

  // A rectangle: the origins move to its corner and the line count is its
  // height.
  TScopedPicture dst(30, 30, PFMT_BGRA32);
  test::FillBlocks(dst.p, 0xA5);
  TQelScaler part(src.p, {10, 4, 30, 24}, dst.p, {5, 5, 15, 15}, SCALER_IPP_NN);
  ASSERT_EQ(part.Path(), TQelScaler::TPath::Library);
  part.scale();
  EXPECT_EQ(c.slice[1], 20);
  EXPECT_EQ(std::memcmp(dst.p.data[0] + 5 * dst.p.linesize[0] + 20, src.p.data[0] + 4 * src.p.linesize[0] + 40, 4), 0);
  EXPECT_EQ(dst.p.data[0][4 * dst.p.linesize[0] + 20], 0xA5);

  // Refused by the library (a null context): not initialised, nothing written.
  TScopedPicture yuv(40, 30, PFMT_YUV420P), yuv_out(20, 16, PFMT_YUV420P);
  test::FillBlocks(yuv_out.p, 0xA5);
  TQelScaler refused(yuv.p, yuv_out.p, SCALER_IPP_LINEAR);
  EXPECT_FALSE(refused.Initialized());
  EXPECT_EQ(refused.LibraryContext(), nullptr);
  refused.scale();
  EXPECT_EQ(yuv_out.p.data[0][0], 0xA5);

  // A rectangle reaching outside its picture is the built-in fallback's,
  // which clips.
  {
    test::TDebugLines lines;
    TQelScaler outside(src.p, {-10, 0, 40, 30}, dst.p, {0, 0, 30, 30}, SCALER_IPP_CUBIC);
    EXPECT_EQ(outside.Scaler(), SCALER_QEL_CUBIC);
    EXPECT_EQ(outside.Path(), TQelScaler::TPath::Rescale);
    EXPECT_TRUE(lines.Has("takes only rectangles inside their pictures"));
  }

  // libswscale is absent here: its rows still fall back.
  TQelScaler sws(40, 30, PFMT_BGRA32, 20, 15, PFMT_BGRA32, SCALER_SWS_LANCZOS);
  EXPECT_EQ(sws.Scaler(), SCALER_QEL_LANCZOS);
}

TEST(ScalerLibraries, AMakersLibraryWithoutAnEntryPointIsNotUsed) {
  test::TempDir empty;
  test::TDebugLines lines;
  TLibraryScope scope({Plugin("broken"), empty.file("libswscale.so.6")});
  EXPECT_EQ(scope.Loaded(), 0);
  EXPECT_FALSE(QelScalerLoaded());
  EXPECT_EQ(QelScalerEntries().qels_getContext, nullptr);
  EXPECT_TRUE(lines.Has("lacks qels_scale", "not used"));
  for (const EScaler s : kIppRows) {
    TQelScaler scaler(40, 30, PFMT_BGRA32, 20, 15, PFMT_BGRA32, s);
    EXPECT_EQ(scaler.Scaler(), ScalerTable[s].Fallback);
    EXPECT_EQ(scaler.Path(), TQelScaler::TPath::Rescale);
  }
}

// ---- libswscale -----------------------------------------------------------------------

TEST(ScalerLibraries, SwscaleTakesOurFormatsByTheLoadedFFmpegsNames) {
  ASSERT_TRUE(SwscaleLoaded()) << "the start-up loads " << TSwscaleLibrary::kSoname;
  const auto name_of = reinterpret_cast<const char* (*)(int)>(SwscaleLibrary().Module().Symbol("av_get_pix_fmt_name"));
  ASSERT_NE(name_of, nullptr);
  const struct {
    EPixelFormat f;
    const char* name;
  } mapped[] = {{PFMT_YUV420P, "yuv420p"}, {PFMT_NV12, "nv12"},         {PFMT_BGRA32, "bgra"},
                {PFMT_RGB24, "rgb24"},     {PFMT_RGB565LE, "rgb565le"}, {PFMT_YUV420P10LE, "yuv420p10le"},
                {PFMT_PAL8, "pal8"},       {PFMT_GRAY8A, "ya8"},        {PFMT_RGBA64BE, "rgba64be"},
                {PFMT_MONOBLACK, "monob"}, {PFMT_MONOWHITE, "monow"}};
  for (const auto& m : mapped) {
    const int32_t n = SwscalePixelFormat(m.f);
    ASSERT_GE(n, 0) << PixelFormatName(m.f);
    EXPECT_STREQ(name_of(n), m.name);
  }
  // FFmpeg's own log is kept quiet (AV_LOG_QUIET).
  const auto log_level = reinterpret_cast<int (*)()>(SwscaleLibrary().Module().Symbol("av_log_get_level"));
  ASSERT_NE(log_level, nullptr);
  EXPECT_EQ(log_level(), -8);
  // The numbers moved since the generation our table keeps: by number,
  // BGRA would have been taken for another format.
  EXPECT_NE(SwscalePixelFormat(PFMT_BGRA32), PixelFormatInfo(PFMT_BGRA32).ff_pixfmt);

  const EPixelFormat refused[] = {PFMT_AYUV,         PFMT_YUVJ411P,     PFMT_YUVJ422P16LE, PFMT_YUVJ422P16BE,
                                  PFMT_YUVJ411P16LE, PFMT_YUVJ411P16BE, PFMT_ARGB64LE,     PFMT_ARGB64BE,
                                  PFMT_PAL2,         PFMT_PAL4,         PFMT_YUVPAL2,      PFMT_YUVPAL4,
                                  PFMT_YUVPAL8,      PFMT_DXVA2_VLD,    PFMT_RGB4,         PFMT_BGR4,
                                  PFMT_GBRP,         PFMT_HW,           PFMT_NONE};
  for (const EPixelFormat f : refused) EXPECT_EQ(SwscalePixelFormat(f), -1) << PixelFormatName(f);

  test::TDebugLines lines;
  TQelScaler ayuv(64, 48, PFMT_AYUV, 32, 24, PFMT_BGRA32, SCALER_SWS_BICUBIC);
  EXPECT_FALSE(ayuv.Initialized());
  EXPECT_EQ(ayuv.Scaler(), SCALER_SWS_BICUBIC);
  EXPECT_TRUE(lines.Has("Bicubic (SWS) takes no AYUV"));
}

TEST(ScalerLibraries, SwscaleRowsScaleThroughTheLoadedLibrary) {
  ASSERT_TRUE(SwscaleLoaded());
  // Every row gets a context for BGRA 64x48 -> 32x24 and writes the picture.
  TScopedPicture src(64, 48, PFMT_BGRA32);
  test::Randomize(src.p, 11);
  for (int i = SCALER_SWS_FAST_BILINEAR; i <= SCALER_SWS_SPLINE; ++i) {
    const auto s = static_cast<EScaler>(i);
    SCOPED_TRACE(ScalerTable[s].Name);
    TScopedPicture dst(32, 24, PFMT_BGRA32);
    test::FillBlocks(dst.p, 0xA5);
    TQelScaler scaler(src.p, dst.p, s);
    ASSERT_TRUE(scaler.Initialized());
    EXPECT_EQ(scaler.Path(), TQelScaler::TPath::Library);
    scaler.scale();
    int untouched = 0;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 32 * 4; ++x) untouched += dst.p.data[0][y * dst.p.linesize[0] + x] == 0xA5;
    EXPECT_LT(untouched, 32 * 24 * 4 / 8);
  }

  // The same conversion as the built-in converter's, within rounding and
  // chroma siting, on a smooth picture: a format taken for another (the
  // components swapped, another layout) would be far off.
  TScopedPicture smooth(64, 48, PFMT_BGRA32);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint8_t* p = smooth.p.data[0] + y * smooth.p.linesize[0] + 4 * x;
      p[0] = static_cast<uint8_t>(3 * x);
      p[1] = static_cast<uint8_t>(4 * y);
      p[2] = static_cast<uint8_t>(200 - 2 * x - y);
      p[3] = 255;
    }
  TScopedPicture yuv_sws(64, 48, PFMT_YUV420P), yuv_qel(64, 48, PFMT_YUV420P);
  TQelScaler sws(smooth.p, yuv_sws.p, SCALER_SWS_BILINEAR), qel(smooth.p, yuv_qel.p, SCALER_QEL_BOX);
  ASSERT_EQ(sws.Path(), TQelScaler::TPath::Library);
  ASSERT_EQ(qel.Path(), TQelScaler::TPath::Convert);
  sws.scale();
  qel.scale();
  for (int p = 0; p < 3; ++p)
    for (int32_t y = 0; y < yuv_qel.p.plane_height(p); ++y)
      for (int32_t x = 0; x < yuv_qel.p.plane_width(p); ++x)
        ASSERT_NEAR(yuv_sws.p.data[p][y * yuv_sws.p.linesize[p] + x], yuv_qel.p.data[p][y * yuv_qel.p.linesize[p] + x],
                    3)
            << "plane " << p << " at " << x << "," << y;

  // Same size and format: libswscale's copy.
  TScopedPicture copy(64, 48, PFMT_BGRA32);
  TQelScaler same(src.p, copy.p, SCALER_SWS_POINT);
  same.scale();
  EXPECT_TRUE(test::SamePixels(src.p, copy.p));
}

// Picture blocks that end where a page no one may touch begins (their
// start on 16 bytes): a read or write past a block faults.
struct TGuardedMemory {
  struct TMapping {
    void* base;
    size_t length;
    uint8_t* guard;
  };
  static inline std::map<void*, TMapping> blocks;
  static void* Get(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (bytes + 15 + page - 1) / page * page + page;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    uint8_t* guard = static_cast<uint8_t*>(base) + length - page;
    mprotect(guard, page, PROT_NONE);
    void* block = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(guard) - bytes) & ~uintptr_t{15});
    blocks[block] = {base, length, guard};
    return block;
  }
  static void Free(void* block) {
    const auto it = blocks.find(block);
    ASSERT_NE(it, blocks.end());
    munmap(it->second.base, it->second.length);
    blocks.erase(it);
  }
};

// libswscale works in vector steps: it reads a few dozen bytes past the last
// row it reads and writes past a short last row. Pictures too small for
// that, unaligned or mapped from memory that ends with their last row, go
// through padded copies: tiny pictures ending at a guard page scale on
// every libswscale row without a fault, and the copies give the library's
// own result.
TEST(ScalerLibraries, SwscaleNeverReadsOrWritesPastAPicture) {
  ASSERT_TRUE(SwscaleLoaded());
  const TPictureMemory previous = SetPictureMemory({TGuardedMemory::Get, TGuardedMemory::Free});
  const struct {
    EPixelFormat sf;
    int32_t sw;
    EPixelFormat df;
    int32_t dw;
  } cases[] = {{PFMT_NV12, 1, PFMT_YUV420P, 1},          {PFMT_NV12, 2, PFMT_YUV420P, 17},
               {PFMT_BGRA32, 1, PFMT_YUV420P, 17},       {PFMT_BGRA32, 3, PFMT_YUV420P, 64},
               {PFMT_YUV420P, 16, PFMT_BGRA32, 64},      {PFMT_YUV422P, 1, PFMT_YUYV422, 1},
               {PFMT_YUV420P, 17, PFMT_YUV420P10LE, 33}, {PFMT_RGB24, 5, PFMT_GRAY8, 7}};
  for (const auto& c : cases)
    for (const bool no_align : {false, true})
      for (int i = SCALER_SWS_FAST_BILINEAR; i <= SCALER_SWS_SPLINE; ++i) {
        SCOPED_TRACE(testing::Message() << PixelFormatName(c.sf) << " " << c.sw << " -> " << PixelFormatName(c.df)
                                        << " " << c.dw << (no_align ? " unaligned " : " ") << ScalerTable[i].Name);
        TQelPictureBase src, dst;
        ASSERT_TRUE(src.alloc(c.sw, c.sw, c.sf, false, no_align));
        ASSERT_TRUE(dst.alloc(c.dw, c.dw, c.df, false, no_align));
        test::Randomize(src, 7);
        test::FillBlocks(dst, 0xA5);
        TQelScaler scaler(src, dst, static_cast<EScaler>(i));
        if (scaler.Path() == TQelScaler::TPath::Library) {
          scaler.scale(&src, &dst);
          EXPECT_FALSE(test::AllBytes(dst, 0xA5));
          // A mapped record whose last row ends at the guard page.
          const ptrdiff_t shift = TGuardedMemory::blocks[src.data[0]].guard - (src.data[0] + src.buffer_size);
          std::memmove(src.data[0] + shift, src.data[0], static_cast<size_t>(src.buffer_size));
          TQelPictureBase mapped = src;
          mapped.own_buffer = false;
          for (int p = 0; p < 3; ++p)
            if (mapped.data[p] != nullptr) mapped.data[p] += shift;
          TQelPictureBase again;
          ASSERT_TRUE(again.alloc(c.dw, c.dw, c.df, false, no_align));
          scaler.scale(&mapped, &again);
          EXPECT_TRUE(test::SamePixels(dst, again));
          again.free();
        }
        src.free();
        dst.free();
      }
  SetPictureMemory(previous);
  EXPECT_TRUE(TGuardedMemory::blocks.empty());
}

// The library row refuses, as the built-in ones do, a record that claims the
// scaler's size over planes that do not hold it: an 8x8 destination given
// to a 16 -> 32 scaler, a smaller source, a mapped line shorter than a row.
// Nothing is written, the destination's size included.
TEST(ScalerLibraries, SwscaleRefusesRecordsThatDoNotHoldTheScalersSizes) {
  ASSERT_TRUE(SwscaleLoaded());
  for (const EPixelFormat df : {PFMT_BGRA32, PFMT_YUV420P}) {
    SCOPED_TRACE(PixelFormatName(df));
    TScopedPicture src(16, 16, PFMT_YUV420P), dst(32, 32, df), small_src(8, 8, PFMT_YUV420P), small_dst(8, 8, df);
    test::Randomize(src.p, 3);
    test::Randomize(small_src.p, 4);
    TQelScaler scaler(src.p, dst.p, SCALER_SWS_BICUBIC);
    ASSERT_EQ(scaler.Path(), TQelScaler::TPath::Library);
    test::FillBlocks(dst.p, 0xA5);
    test::FillBlocks(small_dst.p, 0xA5);

    TQelPictureBase claims = small_dst.p;
    claims.width = claims.height = 32;
    scaler.scale(&src.p, &claims);
    EXPECT_TRUE(test::AllBytes(small_dst.p, 0xA5));

    TQelPictureBase short_line = dst.p;
    short_line.own_buffer = false;
    short_line.width = short_line.height = 5;
    short_line.linesize[0] = 4;
    scaler.scale(&src.p, &short_line);
    EXPECT_EQ(short_line.width, 5);

    TQelPictureBase small_source = small_src.p;
    small_source.width = small_source.height = 16;
    scaler.scale(&small_source, &dst.p);
    EXPECT_TRUE(test::AllBytes(dst.p, 0xA5));

    scaler.scale(&src.p, &dst.p);  // what fits is scaled
    EXPECT_FALSE(test::AllBytes(dst.p, 0xA5));
  }
}

// A library starts a row of 1- or 4-bit pixels at a byte's first pixel and
// writes its last byte whole (libswscale does): a rectangle that starts
// inside a byte, or a destination one that ends inside a byte followed by
// more pixels, is the built-in fallback's, which converts the rectangle's
// own pixels. (The stand-in refuses these formats once it is asked.)
TEST(ScalerLibraries, SubByteRectanglesOffWholeBytesAreTheFallbacks) {
  test::TempDir empty;
  TLibraryScope scope({Plugin("complete"), empty.file("libswscale.so.6")});
  ASSERT_EQ(scope.Loaded(), 2);
  TScopedPicture mono(40, 4, PFMT_MONOBLACK), nv12(40, 4, PFMT_NV12), gray(40, 4, PFMT_GRAY8);
  test::Randomize(mono.p, 5);
  const struct {
    const TQelPictureBase& src;
    TRect sr;
    const TQelPictureBase& dst;
    TRect dr;
    bool library;
  } cases[] = {{mono.p, {8, 0, 32, 4}, nv12.p, {2, 0, 26, 4}, true},
               {gray.p, {0, 0, 40, 4}, mono.p, {0, 0, 40, 4}, true},  // ends on the picture's last pixel
               {gray.p, {0, 0, 13, 4}, mono.p, {8, 0, 21, 4}, false},
               {gray.p, {0, 0, 13, 4}, mono.p, {3, 0, 16, 4}, false},
               {mono.p, {3, 1, 22, 3}, nv12.p, {2, 0, 21, 2}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sr.Left) + " -> " + std::to_string(c.dr.Left) + ".." + std::to_string(c.dr.Right));
    test::TDebugLines lines;
    TQelScaler scaler(c.src, c.sr, c.dst, c.dr, SCALER_IPP_NN);
    EXPECT_EQ(scaler.Scaler(), c.library ? SCALER_IPP_NN : SCALER_QEL_FASTBOX);
    EXPECT_EQ(scaler.Path() == TQelScaler::TPath::Library, c.library);
    EXPECT_EQ(lines.Count(
                  "Scaler: Nearest Neighbour (IPP) takes rectangles of pixels smaller than a byte only on whole bytes; "
                  "Fast Box (QEL) serves this one"),
              c.library ? 0 : 1);
  }
  // No built-in converter writes 1-bit pixels: the fallback leaves such a
  // destination as it was.
  const std::vector<uint8_t> before(mono.p.data[0], mono.p.data[0] + mono.p.buffer_size);
  TQelScaler(gray.p, {0, 0, 13, 4}, mono.p, {8, 0, 21, 4}, SCALER_IPP_NN).scale();
  EXPECT_EQ(std::vector<uint8_t>(mono.p.data[0], mono.p.data[0] + mono.p.buffer_size), before);

  test::FillBlocks(nv12.p, 0x77);
  TQelScaler starts_inside(mono.p, {3, 1, 22, 3}, nv12.p, {2, 0, 21, 2}, SCALER_IPP_NN);
  ASSERT_EQ(starts_inside.Path(), TQelScaler::TPath::Convert);
  starts_inside.scale();
  for (int32_t x = 0; x < 40; ++x) {
    const uint8_t luma = nv12.p.data[0][x];
    const bool white = (mono.p.data[0][mono.p.linesize[0] + ((x + 1) >> 3)] >> (7 - ((x + 1) & 7))) & 1;
    if (x >= 2 && x < 21)
      ASSERT_EQ(luma > 128, white) << x;
    else
      ASSERT_EQ(luma, 0x77) << x;
  }
}

// The loaded libswscale imports these from libavutil; the code base has
// functions of the same names in its namespace. The program must export no C
// symbol of those names (it would come first in the search the dynamic
// linker makes for the library's imports), and what the library finds
// through its own dependencies is libavutil's.
TEST(ScalerLibraries, TheLoadedSwscaleBindsToItsOwnLibavutil) {
  ASSERT_TRUE(SwscaleLoaded());
  const struct {
    const char* name;
    const void* ours;
  } shared_names[] = {{"av_malloc", reinterpret_cast<const void*>(&qel::av_malloc)},
                      {"av_mallocz", reinterpret_cast<const void*>(&qel::av_mallocz)},
                      {"av_free", reinterpret_cast<const void*>(&qel::av_free)},
                      {"av_freep", reinterpret_cast<const void*>(&qel::av_freep)},
                      {"av_dict_free", reinterpret_cast<const void*>(&qel::av_dict_free)}};
  const TModule& sws = SwscaleLibrary().Module();
  for (const auto& n : shared_names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, n.name), nullptr);
    const void* found = sws.Symbol(n.name);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, n.ours);
    EXPECT_NE(ModuleFileOfAddress(found).find("libavutil.so"), std::string::npos) << ModuleFileOfAddress(found);
  }
  EXPECT_NE(ModuleFileOfAddress(reinterpret_cast<const void*>(SwscaleLibrary().sws_scale)).find("libswscale.so"),
            std::string::npos);
  // Opened local: nothing of it joins the program's global names.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "sws_scale"), nullptr);
}

}  // namespace
}  // namespace qel
