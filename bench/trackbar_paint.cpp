// Painting a 1920-pixel track bar with 50 zones (flat, shaded and gradient
// ones) and 1000 chapter marks drawn from an image list, against Qt's own
// slider with 1000 tick marks painted by the Fusion style, both rendered by
// their widgets into the same 1920 x 30 picture in the same run.
#include <benchmark/benchmark.h>

#include <QImage>

#include "controls/s_trackbar.h"
#include "widget_render.h"

namespace {

constexpr int kWidth = 1920, kHeight = 30;
constexpr int kZones = 50, kMarks = 1000;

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
  qel::bench::RenderLoop(state, bar, [&](const QImage& image) {
    if (image.pixelColor(bar.TimeToPosition(3.6 * 515), kHeight / 2) != QColor(40, 90, 200))
      state.SkipWithError("the marks were not painted");
  });
}

void BM_QSliderFusion(benchmark::State& state) { qel::bench::RenderFusionSlider(state, {kWidth, kHeight}, kMarks); }

BENCHMARK(BM_TrackBar);
BENCHMARK(BM_QSliderFusion);

}  // namespace

int main(int argc, char** argv) {
  qel::bench::TRatioReporter reporter("painting time, track bar over the Fusion slider (goal: under 2 ms)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  reporter.AddPair("BM_TrackBar", "BM_QSliderFusion");
  return qel::bench::RunWidgetBenchmarks(argc, argv, reporter);
}
