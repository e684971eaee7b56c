#pragma once
// What the two logging benchmarks share: a run of messages on 1 or more
// threads started together, each call timed on its own (p50, p99) and the
// whole run by the wall clock (throughput), and the p50/p99 ratio lines
// printed after every run (ratio_reporter.h prints those of the times).
//
// Both sides of a comparison go through the same runner: the same threads,
// the same clock around each call, the same number of messages, a fresh
// tree or logger for every batch and the heap handed back to the system
// between batches (malloc_trim), so no side runs on pages the other side
// warmed for it (the log arena's kept chunks go back too).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/log_arena.h"

namespace qel::bench {

struct TRunFigures {
  double p50_ns = 0;
  double p99_ns = 0;
  double per_message_ns = 0;  // wall time of the batch / messages
};

// The last figures of each case, by name, for the ratio lines.
inline std::map<std::string, TRunFigures>& figures() {
  static std::map<std::string, TRunFigures> f;
  return f;
}

using Clock = std::chrono::steady_clock;

// One batch: `threads` threads each make `per_thread` calls of
// message(thread, i); `finish` runs after all of them, inside the timing
// (a final write or flush). Latencies of every call go into `latencies`.
inline double run_batch(int threads, int64_t per_thread, const std::function<void(int, int64_t)>& message,
                        const std::function<void()>& finish, std::vector<int64_t>& latencies) {
  std::vector<std::vector<int64_t>> own(static_cast<size_t>(threads));
  for (auto& v : own) v.resize(static_cast<size_t>(per_thread));
  std::latch ready(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      auto& mine = own[static_cast<size_t>(t)];
      ready.arrive_and_wait();
      for (int64_t i = 0; i < per_thread; ++i) {
        const auto a = Clock::now();
        message(t, i);
        mine[static_cast<size_t>(i)] = (Clock::now() - a).count();
      }
    });
  }
  const auto start = Clock::now();
  ready.arrive_and_wait();
  for (auto& th : pool) th.join();
  if (finish) finish();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& v : own) latencies.insert(latencies.end(), v.begin(), v.end());
  return wall;
}

inline double percentile(std::vector<int64_t>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return static_cast<double>(v[k]);
}

// The heap and the log arena give back what they keep for reuse.
inline void trim_heaps() {
  malloc_trim(0);
  qel::log_arena_trim();
}

// Runs one batch per benchmark iteration. `setup` makes a fresh tree or
// logger and returns the message and finish functions; `teardown` drops it.
// Setup and teardown are outside the timing; the heap is trimmed after each.
struct TBatch {
  std::function<void(int, int64_t)> message;
  std::function<void()> finish;
  std::function<void()> teardown;
};

inline void run_case(benchmark::State& state, const std::string& name, int64_t messages,
                     const std::function<TBatch()>& setup) {
  const int threads = static_cast<int>(state.range(0));
  const int64_t per_thread = messages / threads;
  std::vector<int64_t> latencies;
  double wall = 0;
  int64_t batches = 0;
  for (auto _ : state) {
    trim_heaps();
    TBatch b = setup();
    const double w = run_batch(threads, per_thread, b.message, b.finish, latencies);
    state.SetIterationTime(w);
    wall += w;
    ++batches;
    if (b.teardown) b.teardown();
  }
  trim_heaps();
  const int64_t total = per_thread * threads * batches;
  TRunFigures f;
  f.p50_ns = percentile(latencies, 0.50);
  f.p99_ns = percentile(latencies, 0.99);
  f.per_message_ns = total > 0 ? wall * 1e9 / static_cast<double>(total) : 0;
  state.counters["p50_ns"] = f.p50_ns;
  state.counters["p99_ns"] = f.p99_ns;
  state.counters["ns_per_msg"] = f.per_message_ns;
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  figures()[name + "/" + std::to_string(threads)] = f;
}

// "p50 and p99 of <ours> / <peer>" for a pair whose two sides ran (the
// ratio reporter gives the times per message).
inline void print_latency_ratio(const std::string& ours, const std::string& peer) {
  const auto& f = figures();
  const auto a = f.find(ours), b = f.find(peer);
  if (a == f.end() || b == f.end() || b->second.p50_ns <= 0 || b->second.p99_ns <= 0) return;
  std::printf("  %-28s vs %-28s p50 %6.2fx  p99 %6.2fx  (%.0f/%.0f ns vs %.0f/%.0f ns)\n", ours.c_str(), peer.c_str(),
              a->second.p50_ns / b->second.p50_ns, a->second.p99_ns / b->second.p99_ns, a->second.p50_ns,
              a->second.p99_ns, b->second.p50_ns, b->second.p99_ns);
}

// The cost of the clock read around each call, for reading the figures.
inline void print_clock_cost() {
  std::vector<int64_t> v(100000);
  for (auto& x : v) {
    const auto a = Clock::now();
    x = (Clock::now() - a).count();
  }
  std::printf("clock read around each call: p50 %.0f ns (included in every p50/p99 above)\n", percentile(v, 0.5));
}

}  // namespace qel::bench
