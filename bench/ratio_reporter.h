#pragma once
// The console reporter of the benchmarks that compare two sides in one run:
// it prints the usual table, then each pair's ratio of times per iteration.
//
// Times are real (wall) time by default; Clock::Cpu takes the process's
// processor time instead, which a machine shared with other work disturbs
// less for single-threaded code. With --benchmark_repetitions a pair compares
// the medians and shows each side's spread (the coefficient of variation of
// its repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { Real, Cpu };
  // How a pair's ratio reads: ours / reference ("ratio to ..."), or
  // reference / ours (a speed-up).
  enum class Ratio { OursOverReference, ReferenceOverOurs };

  TRatioReporter(std::string heading, Ratio ratio, Clock clock = Clock::Real)
      : heading_(std::move(heading)), ratio_(ratio), clock_(clock) {}

  void AddPair(std::string ours, std::string reference) { pairs_.emplace_back(std::move(ours), std::move(reference)); }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // In the benchmark's own time unit; kept as nanoseconds so that pairs
      // with different units compare.
      const double t = clock_ == Clock::Cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      const double ns = t * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      // With repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Iteration && !medians_.count(r.benchmark_name())) ns_[r.benchmark_name()] = ns;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ns_[r.run_name.str()] = ns;
        medians_.insert(r.run_name.str());
      }
      // The coefficient of variation, a fraction (shown as a percentage).
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "cv")
        cv_[r.run_name.str()] = clock_ == Clock::Cpu ? r.cpu_accumulated_time : r.real_accumulated_time;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s:\n", heading_.c_str());
    for (const auto& [ours, ref] : pairs_) {
      const auto o = ns_.find(ours), r = ns_.find(ref);
      if (o == ns_.end() || r == ns_.end() || o->second <= 0 || r->second <= 0) continue;
      const double x = ratio_ == Ratio::OursOverReference ? o->second / r->second : r->second / o->second;
      std::printf("  %-28s vs %-28s %6.2fx  (%s%s vs %s%s)\n", ours.c_str(), ref.c_str(), x,
                  readable(o->second).c_str(), spread(ours).c_str(), readable(r->second).c_str(), spread(ref).c_str());
    }
  }

 private:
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

  // " ±n%" from the repetitions' coefficient of variation, when there were
  // repetitions.
  std::string spread(const std::string& name) const {
    const auto c = cv_.find(name);
    if (c == cv_.end()) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, " \u00b1%.0f%%", 100 * c->second);
    return buf;
  }

  std::string heading_;
  Ratio ratio_;
  Clock clock_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> ns_, cv_;
  std::set<std::string> medians_;
};

}  // namespace qel::bench
