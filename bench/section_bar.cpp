// The section collection's AddCut followed by a full consolidation on
// timelines of 1k and 10k alternating keep and cut sections, beside the
// same cut taken out of a Boost.ICL interval set of the kept intervals; and
// painting a 1920-pixel section bar with 200 sections (an edited one with
// its sliders, the play cursor), beside Qt's slider with 200 ticks painted
// by the Fusion style, both into the same picture in the same run.
#include <benchmark/benchmark.h>

#include <boost/icl/interval_set.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>

#include "controls/controls_units.h"
#include "controls/sectionbar.h"

namespace {

using Set = boost::icl::interval_set<double>;
using Interval = Set::interval_type;

std::map<int64_t, double> g_ours, g_icl;
double g_paint = 0, g_slider = 0;

// n sections of 10 units, keep and cut in turn.
std::unique_ptr<qel::TQelSectionCollection> Timeline(int n) {
  auto c = std::make_unique<qel::TQelSectionCollection>(0, 10.0 * n, nullptr, 0.5);
  c->SectionBarMode = true;
  for (int i = 0; i < n; ++i) {
    qel::TQelSection* s = c->Add();
    s->SetTime(10.0 * i, 10.0 * i + 10);
    s->SetKind(i % 2 ? qel::skCut : qel::skKeep);
  }
  return c;
}

void BM_AddCutConsolidate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto model = Timeline(n);
  qel::TQelSectionCollection work(0, 0);
  const double mid = 5.0 * n;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(*model);
    work.SectionBarMode = true;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.AddCut(mid + 2, mid + 6));
    work.FullConsolidation();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (work.Count() != n + 2) state.SkipWithError("the cut did not split one keep section");
  g_ours[n] = seconds / static_cast<double>(state.iterations());
}

void BM_IclCut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Set model;
  for (int i = 0; i < n; i += 2) model += Interval::right_open(10.0 * i, 10.0 * i + 10);
  const double mid = 5.0 * n;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Set work = model;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    work -= Interval::right_open(mid + 2, mid + 6);
    benchmark::DoNotOptimize(work.iterative_size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_icl[n] = seconds / static_cast<double>(state.iterations());
}

template <typename F>
double Render(benchmark::State& state, QWidget& widget, F&& check) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  widget.render(&image);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(image);
  return seconds / static_cast<double>(state.iterations());
}

void BM_SectionBarPaint(benchmark::State& state) {
  qel::TQelSectionBar bar;
  bar.resize(1920, 40);
  bar.SetMax(2000);
  bar.Sections()->Clear();
  for (int i = 0; i < 200; ++i) {
    qel::TQelSection* s = bar.Sections()->Add();
    s->SetTime(10.0 * i, 10.0 * i + 10);
    s->SetKind(i % 2 ? qel::skCut : qel::skKeep);
  }
  bar.EditedSection.SetSection(bar.Sections()->GetItem(100));
  bar.TrackCursor.SetVisible(true);
  bar.TrackCursor.SetShowBottomTime(true);
  bar.TrackCursor.SetPosition(1234);
  g_paint = Render(state, bar, [&](const QImage& image) {
    if (image.pixelColor(bar.TimeToPixel(5), 11) != qel::ToQColor(qel::Darken(qel::clGreen, 20)))
      state.SkipWithError("the sections were not painted");
  });
}

void BM_QSliderFusion200(benchmark::State& state) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  QSlider slider(Qt::Horizontal);
  slider.setStyle(fusion.get());
  slider.resize(1920, 40);
  slider.setRange(0, 199);
  slider.setTickInterval(1);
  slider.setTickPosition(QSlider::TicksBothSides);
  g_slider = Render(state, slider, [](const QImage&) {});
}

BENCHMARK(BM_AddCutConsolidate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_IclCut)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SectionBarPaint)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_QSliderFusion200)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qel::TUnitsScope units(qel::ControlsUnits());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [n, ours] : g_ours)
    if (g_icl.count(n))
      printf("AddCut + FullConsolidation, %lld sections: %.3f ms; ICL cut: %.4f ms; ratio (ours / ICL): %.1f\n",
             static_cast<long long>(n), ours * 1e3, g_icl[n] * 1e3, ours / g_icl[n]);
  if (g_paint > 0 && g_slider > 0)
    printf("section bar paint, 200 sections: %.3f ms; Fusion QSlider with 200 ticks: %.3f ms; ratio: %.2f\n",
           g_paint * 1e3, g_slider * 1e3, g_paint / g_slider);
  return 0;
}
