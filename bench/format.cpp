// Cost of Format (Pascal semantics on UTF-8 text) and FormatByteSize against
// snprintf doing the nearest equivalent work, in one run. Each pair formats
// the same values; the summary after the run prints each as a ratio of its
// snprintf reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/byte_utils.h"
#include "common/common_units.h"
#include "ratio_reporter.h"
#include "rtl/format.h"

namespace {

using namespace qel;

const TFormatSettings& Us() { return TFormatSettings::EnUS(); }

// A typical log line: a text, an integer, a float with two decimals, a hex id.
void BM_Format_LogLine(benchmark::State& state) {
  // The counter makes the values differ from call to call. The mask holds the item count in
  // 0..1023, and the multiplier, cut to 32 bits, scatters the id: k = 1 gives 9E3779B1, k = 2
  // gives 3C6EF362.
  int64_t k = 0;
  for (auto _ : state) {
    std::string s = Format(Us(), "%s: %d items in %.2f s [%.8x]", "reader", static_cast<int32_t>(k & 1023),
                           static_cast<double>(k) * 0.37, static_cast<uint32_t>(k * 2654435761u));
    benchmark::DoNotOptimize(s);
    ++k;
  }
}
BENCHMARK(BM_Format_LogLine);

void BM_Snprintf_LogLine(benchmark::State& state) {
  int64_t k = 0;
  char buf[128];
  for (auto _ : state) {
    // snprintf returns the length without the terminating zero, which the string constructor below
    // takes. Building a std::string here matters: Format returns one, so both sides pay for it.
    const int n =
        std::snprintf(buf, sizeof buf, "%s: %d items in %.2f s [%08X]", "reader", static_cast<int32_t>(k & 1023),
                      static_cast<double>(k) * 0.37, static_cast<uint32_t>(k * 2654435761u));
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
    ++k;
  }
}
BENCHMARK(BM_Snprintf_LogLine);

void BM_Format_Integer(benchmark::State& state) {
  int32_t k = 0;
  for (auto _ : state) {
    std::string s = Format(Us(), "%d", k++);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Format_Integer);

void BM_Snprintf_Integer(benchmark::State& state) {
  int32_t k = 0;
  char buf[32];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof buf, "%d", k++);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Snprintf_Integer);

void BM_Format_Float(benchmark::State& state) {
  // Both float benchmarks must keep the same start and step (0.001, 1.371, 2.741 and so on), or
  // they would format different numbers.
  double v = 0.001;
  for (auto _ : state) {
    std::string s = Format(Us(), "%.3f", v);
    benchmark::DoNotOptimize(s);
    v += 1.37;
  }
}
BENCHMARK(BM_Format_Float);

void BM_Snprintf_Float(benchmark::State& state) {
  double v = 0.001;
  char buf[64];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
    v += 1.37;
  }
}
BENCHMARK(BM_Snprintf_Float);

// Sizes spread over every unit.
int64_t SizeAt(int64_t k) { return (k * 0x9E3779B97F4A7C15ull) >> (20 + (k % 40)); }

void BM_FormatByteSize(benchmark::State& state) {
  int64_t k = 0;
  for (auto _ : state) {
    // SizeAt shifts a 64-bit product right by 20 to 59 bits as k % 40 grows, so the sizes run from
    // below 2^44 (16 Tb.) down to below 32 bytes; k = 0 gives 0.
    std::string s = FormatByteSize(3, SizeAt(k++));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatByteSize);

// The same job by hand with snprintf: pick the unit, then "%.3g".
void BM_Snprintf_ByteSize(benchmark::State& state) {
  static const char* const kUnits[] = {"b.", "Kb.", "Mb.", "Gb.", "Tb."};
  int64_t k = 0;
  char buf[64];
  for (auto _ : state) {
    const int64_t size = SizeAt(k++);
    int n;
    // Plain bytes, 0 included, are padded to four columns on the right and get no fraction.
    if (size < 1024) {
      n = std::snprintf(buf, sizeof buf, "%-4lld %s", static_cast<long long>(size), kUnits[0]);
    } else {
      // The first division already leads to Kb., hence unit starts at 1. For 5242880 bytes v is
      // 5120, then 5 with unit 2, which prints "5 Mb.".
      double v = static_cast<double>(size) / 1024;
      int unit = 1;
      // The bound of 4 is the last index of kUnits; anything larger stays in Tb.
      while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
      }
      // From 1000 up "%.3g" would switch to an exponent (1000 becomes "1e+03"), so such values are
      // cut to a whole number: 1047552 bytes print as "1023 Kb.".
      n = v >= 1000 ? std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(v), kUnits[unit])
                    : std::snprintf(buf, sizeof buf, "%.3g %s", v, kUnits[unit]);
    }
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Snprintf_ByteSize);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter("ratio to snprintf (time per call)",
                                      qel::bench::TRatioReporter::Ratio::OursOverReference);
  // These benchmarks take no arguments, so the bare function names identify them. Our side comes
  // first; with OursOverReference a ratio below 1 means that ours took less time.
  reporter.AddPair("BM_Format_LogLine", "BM_Snprintf_LogLine");
  reporter.AddPair("BM_Format_Integer", "BM_Snprintf_Integer");
  reporter.AddPair("BM_Format_Float", "BM_Snprintf_Float");
  reporter.AddPair("BM_FormatByteSize", "BM_Snprintf_ByteSize");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
