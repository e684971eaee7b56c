// Painting a 1920-pixel track bar with 50 zones (flat, shaded and gradient
// ones) and 1000 chapter marks drawn from an image list, against Qt's own
// slider with 1000 tick marks painted by the Fusion style, both rendered by
// their widgets into the same 1920 x 30 picture in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>

#include "controls/controls_units.h"
#include "controls/s_trackbar.h"

namespace {

constexpr int kWidth = 1920, kHeight = 30;
constexpr int kZones = 50, kMarks = 1000;

double g_ours = 0, g_peer = 0;

QImage Target() {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

template <typename F>
double Run(benchmark::State& state, QWidget& widget, F&& check) {
  QImage image = Target();
  widget.render(&image);  // warm both the same way: one paint before timing
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(image);
  return seconds / static_cast<double>(state.iterations());
}

void BM_TrackBar(benchmark::State& state) {
  qel::TsQelTrackBar bar;
  qel::TQelImageList images;
  QImage pin(16, 16, QImage::Format_ARGB32_Premultiplied);
  pin.fill(QColor(40, 90, 200));
  images.Images.assign(5, pin);
  bar.resize(kWidth, kHeight);
  bar.SetMax(3600);
  bar.SetPosition(1800);
  bar.SetThickness(16);
  bar.Marks.SetImages(&images);
  bar.Marks.SetVisible(true);
  for (int i = 0; i < kZones; ++i) {
    qel::TQelTrackBarZone* z = bar.TrackZones.Add();
    z->SetLeftBound(i * 72.0);
    z->SetRightBound(i * 72.0 + 50);
    z->SetDrawKind(i % 3 == 0 ? qel::tsdkInherited : i % 3 == 1 ? qel::tsdkFlat : qel::tsdkHorGradient);
    z->SetVisible(true);
  }
  for (int i = 0; i < kMarks; ++i) bar.AddMark(i * 3.6);
  g_ours = Run(state, bar, [&](const QImage& image) {
    if (image.pixelColor(bar.TimeToPosition(3.6 * 515), kHeight / 2) != QColor(40, 90, 200))
      state.SkipWithError("the marks were not painted");
  });
}

void BM_QSliderFusion(benchmark::State& state) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  QSlider slider(Qt::Horizontal);
  slider.setStyle(fusion.get());
  slider.resize(kWidth, kHeight);
  slider.setRange(0, kMarks - 1);
  slider.setTickInterval(1);
  slider.setTickPosition(QSlider::TicksBothSides);
  slider.setValue(kMarks / 2);
  g_peer = Run(state, slider, [](const QImage&) {});
}

BENCHMARK(BM_TrackBar)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_QSliderFusion)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qel::TUnitsScope units(qel::ControlsUnits());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours > 0 && g_peer > 0)
    printf("track bar paint: %.3f ms; Fusion QSlider with 1000 ticks: %.3f ms; ratio (ours / peer): %.2f\n",
           g_ours * 1e3, g_peer * 1e3, g_ours / g_peer);
  return 0;
}
