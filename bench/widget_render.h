#pragma once
// The widget benchmarks' common ground: rendering a widget into one picture
// over and over (one warming paint first, the same for every side), and the
// reference they are measured against, Qt's own horizontal slider with a
// tick for every step painted by the Fusion style, and their main.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "controls/controls_units.h"
#include "ratio_reporter.h"

namespace qel::bench {

// Renders widget into a white picture of its size for every iteration, then
// hands the picture to check (which may SkipWithError).
template <typename F>
void RenderLoop(benchmark::State& state, QWidget& widget, F&& check) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  widget.render(&image);
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  check(image);
}

inline void RenderFusionSlider(benchmark::State& state, QSize size, int ticks) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  QSlider slider(Qt::Horizontal);
  slider.setStyle(fusion.get());
  slider.resize(size);
  slider.setRange(0, ticks - 1);
  slider.setTickInterval(1);
  slider.setTickPosition(QSlider::TicksBothSides);
  slider.setValue(ticks / 2);
  RenderLoop(state, slider, [](const QImage&) {});
}

// A widget benchmark's main: the offscreen platform unless another one is
// chosen, the controls' units, an application, then every benchmark through
// reporter.
inline int RunWidgetBenchmarks(int argc, char** argv, TRatioReporter& reporter) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TUnitsScope units(ControlsUnits());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qel::bench
