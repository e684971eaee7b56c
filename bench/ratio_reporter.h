#pragma once
// The console reporter of the benchmarks that compare two sides in one run:
// it prints the usual table, then each pair's ratio of times per iteration.
//
// Times are real (wall) time by default; Clock::Cpu takes the process's
// processor time instead, which a machine shared with other work disturbs
// less for single-threaded code. With --benchmark_repetitions a pair compares
// the medians and shows each side's spread: the first and third quartile of
// its repetitions for a benchmark that computes them (AddSpread), else the
// coefficient of variation. Pairs added with AddCpuPair compare processor
// times in a section of their own, whatever the clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::bench {

// benchmark::Initialize with the benchmarks taking turns (random
// interleaving, so a machine busy with other work slows both sides of a pair
// alike) and only the aggregates of their repetitions reported, ahead of the
// command line's own flags. False when an argument is not understood.
inline bool InitializeInterleaved(int argc, char** argv) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  static std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { Real, Cpu };
  // How a pair's ratio reads: ours / reference ("ratio to ..."), or
  // reference / ours (a speed-up).
  enum class Ratio { OursOverReference, ReferenceOverOurs };

  TRatioReporter(std::string heading, Ratio ratio, Clock clock = Clock::Real)
      : heading_(std::move(heading)), ratio_(ratio), clock_(clock) {}

  void AddPair(std::string ours, std::string reference) { pairs_.emplace_back(std::move(ours), std::move(reference)); }
  void AddCpuPair(std::string ours, std::string reference) {
    cpu_pairs_.emplace_back(std::move(ours), std::move(reference));
  }

  // The spread printed beside a median: the first and the third quartile of
  // the repetitions.
  static constexpr const char* kSpreadLow = "p25";
  static constexpr const char* kSpreadHigh = "p75";
  static void AddSpread(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics(kSpreadLow, [](const std::vector<double>& v) { return Quantile(v, 0.25); });
    b->ComputeStatistics(kSpreadHigh, [](const std::vector<double>& v) { return Quantile(v, 0.75); });
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // In the benchmark's own time unit; kept as nanoseconds so that pairs
      // with different units compare.
      const double scale = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const double real = r.GetAdjustedRealTime() * scale, cpu = r.GetAdjustedCPUTime() * scale;
      const double ns = clock_ == Clock::Cpu ? cpu : real;
      // With repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Iteration && !medians_.count(r.benchmark_name())) {
        ns_[r.benchmark_name()] = ns;
        cpu_ns_[r.benchmark_name()] = cpu;
      }
      if (r.run_type != Run::RT_Aggregate) continue;
      const std::string name = r.run_name.str();
      if (r.aggregate_name == "median") {
        ns_[name] = ns;
        cpu_ns_[name] = cpu;
        medians_.insert(name);
      } else if (r.aggregate_name == kSpreadLow) {
        low_[name] = {ns, cpu};
      } else if (r.aggregate_name == kSpreadHigh) {
        high_[name] = {ns, cpu};
      } else if (r.aggregate_name == "cv") {
        // A fraction (shown as a percentage).
        cv_[name] = {clock_ == Clock::Cpu ? r.cpu_accumulated_time : r.real_accumulated_time, r.cpu_accumulated_time};
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintPairs(heading_, pairs_, ns_, false);
    if (!cpu_pairs_.empty()) PrintPairs("processor time of the same pairs", cpu_pairs_, cpu_ns_, true);
  }

 private:
  static double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto i = static_cast<size_t>(at);
    const double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
  }

  // The median with its spread when there is one: "12 ms [11.5 ms - 12.8 ms]"
  // from the quartiles, else "12 ms ±4%" from the coefficient of variation.
  std::string WithSpread(const std::string& name, double ns, bool cpu) const {
    const auto lo = low_.find(name), hi = high_.find(name);
    if (lo != low_.end() && hi != high_.end()) {
      const double l = cpu ? lo->second.second : lo->second.first, h = cpu ? hi->second.second : hi->second.first;
      return readable(ns) + " [" + readable(l) + " - " + readable(h) + "]";
    }
    const auto c = cv_.find(name);
    if (c == cv_.end()) return readable(ns);
    char buf[32];
    std::snprintf(buf, sizeof buf, " \u00b1%.0f%%", 100 * (cpu ? c->second.second : c->second.first));
    return readable(ns) + buf;
  }

  void PrintPairs(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& pairs,
                  const std::map<std::string, double>& times, bool cpu) const {
    std::printf("\n%s:\n", heading.c_str());
    for (const auto& [ours, ref] : pairs) {
      const auto o = times.find(ours), r = times.find(ref);
      if (o == times.end() || r == times.end() || o->second <= 0 || r->second <= 0) continue;
      const double x = ratio_ == Ratio::OursOverReference ? o->second / r->second : r->second / o->second;
      std::printf("  %-28s vs %-28s %6.2fx  (%s vs %s)\n", ours.c_str(), ref.c_str(), x,
                  WithSpread(ours, o->second, cpu).c_str(), WithSpread(ref, r->second, cpu).c_str());
    }
  }

  static std::string readable(double ns) {
    char buf[32];
    if (ns >= 1e9)
      std::snprintf(buf, sizeof buf, "%.3g s", ns / 1e9);
    else if (ns >= 1e6)
      std::snprintf(buf, sizeof buf, "%.3g ms", ns / 1e6);
    else if (ns >= 1e3)
      std::snprintf(buf, sizeof buf, "%.3g us", ns / 1e3);
    else
      std::snprintf(buf, sizeof buf, "%.3g ns", ns);
    return buf;
  }

  std::string heading_;
  Ratio ratio_;
  Clock clock_;
  std::vector<std::pair<std::string, std::string>> pairs_, cpu_pairs_;
  std::map<std::string, double> ns_, cpu_ns_;
  std::map<std::string, std::pair<double, double>> low_, high_, cv_;  // by the clock, and processor time
  std::set<std::string> medians_;
};

}  // namespace qel::bench
