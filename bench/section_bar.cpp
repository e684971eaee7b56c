// The section collection's AddCut followed by a full consolidation on
// timelines of 1k and 10k alternating keep and cut sections, beside the
// same cut taken out of a Boost.ICL interval set of the kept intervals (and
// put back, for the next turn);
// the consolidation of 10k and 100k touching keep sections into one, beside
// ICL joining the same intervals as it adds them, and how each grows from
// 10k to 100k; and
// painting a 1920-pixel section bar with 200 sections (an edited one with
// its sliders, the play cursor), beside Qt's slider with 200 ticks painted
// by the Fusion style, both into the same picture in the same run.
#include <benchmark/benchmark.h>

#include <boost/icl/interval_set.hpp>
#include <memory>
#include <string>

#include <QImage>

#include "controls/sectionbar.h"
#include "widget_render.h"

namespace {

using Set = boost::icl::interval_set<double>;
using Interval = Set::interval_type;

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
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(*model);
    work.SectionBarMode = true;
    state.ResumeTiming();
    benchmark::DoNotOptimize(work.AddCut(mid + 2, mid + 6));
    work.FullConsolidation();
  }
  if (work.Count() != n + 2) state.SkipWithError("the cut did not split one keep section");
}

void BM_IclCut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Set model;
  for (int i = 0; i < n; i += 2) model += Interval::right_open(10.0 * i, 10.0 * i + 10);
  const double mid = 5.0 * n;
  // The cut and its undoing: pausing the timer would cost more than the cut.
  Set work = model;
  for (auto _ : state) {
    work -= Interval::right_open(mid + 2, mid + 6);
    benchmark::DoNotOptimize(work.iterative_size());
    work += Interval::right_open(mid + 2, mid + 6);
  }
  if (work.iterative_size() != model.iterative_size()) state.SkipWithError("the set did not come back");
}

// n touching keep sections of 10 units.
std::unique_ptr<qel::TQelSectionCollection> Touching(int n) {
  auto c = std::make_unique<qel::TQelSectionCollection>(0, 10.0 * n, nullptr, 0.5);
  c->SectionBarMode = true;
  for (int i = 0; i < n; ++i) c->Add()->SetTime(10.0 * i, 10.0 * i + 10);
  return c;
}

void BM_MergeConsolidate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto model = Touching(n);
  qel::TQelSectionCollection work(0, 0);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(*model);
    work.SectionBarMode = true;
    state.ResumeTiming();
    benchmark::DoNotOptimize(work.FullConsolidation());
  }
  if (work.Count() != 1 || work.First()->TimeOut() != 10.0 * n) state.SkipWithError("the sections did not merge");
}

void BM_IclJoin(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Set set;
    for (int i = 0; i < n; ++i) set += Interval::right_open(10.0 * i, 10.0 * i + 10);
    benchmark::DoNotOptimize(set.iterative_size());
    if (set.iterative_size() != 1) state.SkipWithError("the intervals did not join");
  }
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
  qel::bench::RenderLoop(state, bar, [&](const QImage& image) {
    if (image.pixelColor(bar.TimeToPixel(5), 11) != qel::ToQColor(qel::Darken(qel::clGreen, 20)))
      state.SkipWithError("the sections were not painted");
  });
}

void BM_QSliderFusion200(benchmark::State& state) { qel::bench::RenderFusionSlider(state, {1920, 40}, 200); }

BENCHMARK(BM_AddCutConsolidate)->Arg(1000)->Arg(10000);
BENCHMARK(BM_IclCut)->Arg(1000)->Arg(10000);
BENCHMARK(BM_MergeConsolidate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IclJoin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionBarPaint);
BENCHMARK(BM_QSliderFusion200);

}  // namespace

int main(int argc, char** argv) {
  // ICL only takes the cut out of its set; the collection rebuilds and
  // consolidates the whole timeline, as its rules say, so the ratio is
  // large by nature. The goals: under 1 ms for 1k, 20 ms for 10k sections;
  // merging 10k touching sections under 5 ms, 100k under 60 ms, and growing
  // with the count (about 10x from 10k to 100k), not with its square. The
  // growth lines pair a case with itself at a tenth of the sections.
  qel::bench::TRatioReporter reporter("time, ours over the reference (growth: 100k over 10k sections)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  for (const char* n : {"1000", "10000"})
    reporter.AddPair(std::string("BM_AddCutConsolidate/") + n, std::string("BM_IclCut/") + n);
  for (const char* n : {"10000", "100000"})
    reporter.AddPair(std::string("BM_MergeConsolidate/") + n, std::string("BM_IclJoin/") + n);
  reporter.AddPair("BM_MergeConsolidate/100000", "BM_MergeConsolidate/10000");
  reporter.AddPair("BM_IclJoin/100000", "BM_IclJoin/10000");
  reporter.AddPair("BM_SectionBarPaint", "BM_QSliderFusion200");
  return qel::bench::RunWidgetBenchmarks(argc, argv, reporter);
}
