// Colour quantization of a 512x384 picture (gradients, shapes and noise) to
// a palette and its remapping, by this library's octree and network
// quantizers with TFastColorLookup, and by libimagequant (no dithering) at
// its default speed and at its fastest (10), at 256 and 16 colours, in one
// run:
//   taskset -c 6 build/release/bench/bench_quantize --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// Each run's "mse" counter is the mean squared error per colour component of
// the remapped picture. The summary prints our times over libimagequant's,
// both speeds, on one thread: its default speed spends its time on a better
// palette (a lower mse), so the ratio against its fastest one is the one
// that compares like with like for speed.
#include <benchmark/benchmark.h>
#include <libimagequant.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imagery/color_quantization.h"
#include "imagery/fast_color_lookup.h"
#include "imagery/imagery_units.h"
#include "imagery/picture_base.h"
#include "ratio_reporter.h"

namespace {

using qel::TBGRA;
using qel::TQelPictureBase;

constexpr int32_t kW = 512, kH = 384;

// The test picture, BGRA and the same pixels as RGBA for libimagequant.
struct TImage {
  TQelPictureBase bgra;
  std::vector<uint8_t> rgba;
  TImage() {
    bgra.alloc(kW, kH, qel::PFMT_BGRA32);
    rgba.resize(size_t{4} * kW * kH);
    std::mt19937 rng(3);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        double r = 255.0 * x / kW, g = 255.0 * y / kH, b = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03);
        if ((x - 300) * (x - 300) + (y - 200) * (y - 200) < 80 * 80) r = 240, g = 200, b = 30;  // a disc
        const auto noisy = [&](double v) {
          return static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 9) - 4, 0.0, 255.0));
        };
        const uint8_t R = noisy(r), G = noisy(g), B = noisy(b);
        uint8_t* p = bgra.data[0] + y * bgra.linesize[0] + 4 * x;
        p[0] = B, p[1] = G, p[2] = R, p[3] = 255;
        uint8_t* q = rgba.data() + 4 * (size_t{kW} * y + x);
        q[0] = R, q[1] = G, q[2] = B, q[3] = 255;
      }
  }
  ~TImage() { bgra.free(); }
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + 4 * (size_t{kW} * y + x); }
};

const TImage& Image() {
  static TImage image;
  return image;
}

double Mse(const std::vector<uint8_t>& indices, const TBGRA* palette) {
  const TImage& im = Image();
  double sum = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* p = im.At(x, y);
      const TBGRA& e = palette[indices[size_t{kW} * y + x]];
      sum += (p[0] - e.R) * (p[0] - e.R) + (p[1] - e.G) * (p[1] - e.G) + (p[2] - e.B) * (p[2] - e.B);
    }
  return sum / (3.0 * kW * kH);
}

template <typename Q>
void BM_Ours(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  const TImage& im = Image();
  std::vector<uint8_t> indices(size_t{kW} * kH);
  TBGRA palette[256] = {};
  for (auto _ : state) {
    Q q(colours);
    q.ProcessPicture(im.bgra);
    const int32_t n = q.GetColors(palette);
    qel::TFastColorLookup lookup(palette, n);
    for (int32_t y = 0; y < kH; ++y) {
      const uint8_t* p = im.bgra.data[0] + y * im.bgra.linesize[0];
      for (int32_t x = 0; x < kW; ++x, p += 4)
        indices[size_t{kW} * y + x] = static_cast<uint8_t>(lookup.Lookup(p[2], p[1], p[0]));
    }
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["mse"] = Mse(indices, palette);
}

// range(1): libimagequant's speed, 0 for its default.
void BM_Liq(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  const int speed = static_cast<int>(state.range(1));
  const TImage& im = Image();
  std::vector<uint8_t> indices(size_t{kW} * kH);
  TBGRA palette[256] = {};
  for (auto _ : state) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, colours);
    if (speed > 0) liq_set_speed(attr, speed);
    liq_image* image = liq_image_create_rgba(attr, im.rgba.data(), kW, kH, 0);
    liq_result* res = nullptr;
    if (liq_image_quantize(image, attr, &res) != LIQ_OK) {
      state.SkipWithError("libimagequant failed");
      break;
    }
    liq_set_dithering_level(res, 0);
    liq_write_remapped_image(res, image, indices.data(), indices.size());
    const liq_palette* pal = liq_get_palette(res);
    for (unsigned i = 0; i < pal->count; ++i)
      palette[i] = TBGRA{pal->entries[i].b, pal->entries[i].g, pal->entries[i].r, pal->entries[i].a};
    liq_result_destroy(res);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
  }
  state.counters["mse"] = Mse(indices, palette);
}

BENCHMARK_TEMPLATE(BM_Ours, qel::TOctreeQuantizer)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Ours, qel::TNeuronalQuantizer)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liq)->Args({256, 0})->Args({16, 0})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Liq)->Args({256, 10})->Args({16, 10})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // libimagequant runs on OpenMP threads; one, like ours (set it to more
  // before the run to compare with them).
  setenv("OMP_NUM_THREADS", "1", 0);
  qel::TUnitsScope units(qel::ImageryUnits());
  Image();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "time, ours over libimagequant's at its default speed (/0) and its fastest (/10), one thread, no dithering",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  for (const char* n : {"256", "16"})
    for (const char* q : {"qel::TOctreeQuantizer", "qel::TNeuronalQuantizer"}) {
      const std::string ours = std::string("BM_Ours<") + q + ">/" + n;
      reporter.AddPair(ours, std::string("BM_Liq/") + n + "/0/iterations:2");
      reporter.AddPair(ours, std::string("BM_Liq/") + n + "/10");
    }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
