// The expression evaluator and the rational reduction beside FFmpeg's own
// (libavutil's av_expr_parse, av_expr_eval and av_reduce), on the same
// expressions and numbers in one run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/common_units.h"
#include "ffmpeg/float_evaluator.h"
#include "ffmpeg/rational.h"
#include "ratio_reporter.h"

extern "C" {
#include <libavutil/eval.h>
#include <libavutil/log.h>
#include <libavutil/rational.h>
}

namespace {

// What option values look like: prefixes, functions, slots.
const char* const kOption = "2*st(0, 1.5k); max(ld(0)/3, sin(pi/4))*gauss(0.5) + mod(17, 5) - 1Ki/8";
// Small programs: loops of 100 rounds over slots, one with sin (which the
// library computes in extended precision, FFmpeg in double), one without.
const char* const kLoops[] = {
    "st(1, 0); st(0, 100); while(gt(ld(0), 0), st(1, ld(1) + sin(ld(0))*2); st(0, ld(0) - 1))",
    "st(1, 0); st(0, 100); while(gt(ld(0), 0), st(1, ld(1) + ld(0)*2); st(0, ld(0) - 1))",
};

// The argument given with Arg picks the text: 0 is kOption, 1 the loop with sin, 2 the loop
// without. A larger number would index past kLoops, so a new program needs its entry there first.
const char* Program(int64_t which) { return which == 0 ? kOption : kLoops[which - 1]; }

// Names and values pair up by index: parsing sees only the names, evaluation only the values, so
// both lists must keep one order. The null ends the name list for libavutil.
const char* const kConstNames[] = {"pi", "e", nullptr};
const double kConstValues[] = {3.141592653589793, 2.718281828459045};

// The caller owns the returned expression and must release it with av_expr_free.
AVExpr* TheirParse(const char* text) {
  AVExpr* e = nullptr;
  av_expr_parse(&e, text, kConstNames, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  return e;
}

void BM_Parse_Qel(benchmark::State& state) {
  // The evaluator is made and destroyed inside the timed loop, as the FFmpeg side allocates and
  // frees its expression in each round.
  for (auto _ : state) {
    qel::Texpression_evaluator e;
    benchmark::DoNotOptimize(e.parse(kOption));
  }
}

void BM_Parse_FFmpeg(benchmark::State& state) {
  for (auto _ : state) {
    AVExpr* e = TheirParse(kOption);
    benchmark::DoNotOptimize(e);
    av_expr_free(e);
  }
}

void BM_Eval_Qel(benchmark::State& state) {
  qel::Texpression_evaluator e;
  // Parsing stays outside the timed loop. Every program stores into a slot before it reads it, so
  // one evaluation does not depend on what the previous one left there.
  e.parse(Program(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(e.eval());
}

void BM_Eval_FFmpeg(benchmark::State& state) {
  AVExpr* e = TheirParse(Program(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(av_expr_eval(e, kConstValues, nullptr));
  av_expr_free(e);
}

struct TTerms {
  int64_t num, den, max;
};

// 1024 fractions of 64-bit terms, reduced to 32-bit and to small terms.
const std::vector<TTerms>& Terms() {
  static const std::vector<TTerms> terms = [] {
    // The fixed seed gives both sides the same fractions in every run. The shift by 3 keeps each
    // term below 2^61, hence non-negative as int64_t; even entries get the limit INT32_MAX, odd
    // ones 255, 512 of each.
    std::mt19937_64 gen(29);
    std::vector<TTerms> t;
    for (int i = 0; i < 1024; ++i)
      t.push_back({static_cast<int64_t>(gen() >> 3), static_cast<int64_t>(gen() >> 3), i % 2 ? 255 : INT32_MAX});
    return t;
  }();
  return terms;
}

void BM_Reduce_Qel(benchmark::State& state) {
  // One iteration reduces the whole table, so the reported time is for 1024 reductions, not for
  // one.
  for (auto _ : state)
    for (const TTerms& t : Terms()) {
      int32_t num, den;
      benchmark::DoNotOptimize(qel::av_reduce(num, den, t.num, t.den, t.max));
    }
}

void BM_Reduce_FFmpeg(benchmark::State& state) {
  for (auto _ : state)
    for (const TTerms& t : Terms()) {
      int num, den;
      // The leading :: names libavutil's C function, since qel has one of the same name.
      benchmark::DoNotOptimize(::av_reduce(&num, &den, t.num, t.den, t.max));
    }
}

BENCHMARK(BM_Parse_Qel);
BENCHMARK(BM_Parse_FFmpeg);
BENCHMARK(BM_Eval_Qel)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Eval_FFmpeg)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Reduce_Qel);
BENCHMARK(BM_Reduce_FFmpeg);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  av_log_set_level(AV_LOG_QUIET);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("speed, libavutil's time over ours (above 1: ours is faster)",
                                      qel::bench::TRatioReporter::Ratio::ReferenceOverOurs,
                                      qel::bench::TRatioReporter::Clock::Cpu);
  // The names must match the registered ones exactly; Arg(n) appends "/n" to the function's name.
  reporter.AddPair("BM_Parse_Qel", "BM_Parse_FFmpeg");
  reporter.AddPair("BM_Eval_Qel/0", "BM_Eval_FFmpeg/0");
  reporter.AddPair("BM_Eval_Qel/1", "BM_Eval_FFmpeg/1");
  reporter.AddPair("BM_Eval_Qel/2", "BM_Eval_FFmpeg/2");
  reporter.AddPair("BM_Reduce_Qel", "BM_Reduce_FFmpeg");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
