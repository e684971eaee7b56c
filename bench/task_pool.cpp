// Fork-join latency and a stripe workload of the task pool's exec_sliced,
// against oneTBB's parallel_for with the same number of threads, in one run.
//   build/release/bench/bench_task_pool --benchmark_repetitions=5
// Compare BM_ForkJoin_Pool with BM_ForkJoin_Tbb (time per fork-join, one
// slice per thread and two slices; BM_ForkJoinMedian_* give the median of
// single fork-joins) and BM_Stripes_Pool with BM_Stripes_Tbb (bytes per
// second). Both sides use global_task_pool's thread count.
//
// The stripe figures depend on the split. exec_sliced runs exactly the slices
// it is given, so a run lasts as long as its slowest slice, while oneTBB's own
// partitioner cuts the range finer as threads run dry. With one slice per
// thread the pool keeps up only where every processor runs at the same speed.
// On a virtual machine whose processors share cores with other guests, some
// take markedly longer for the same rows, and only a finer split evens that
// out: sixteen slices per thread (17 rows each here) is the headline figure.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/common_units.h"
#include "common/task_pool.h"

namespace {

using qel::ITask;
using qel::ITaskPtr;

int threads() { return qel::global_task_pool->nb_thread(); }

// ---- fork-join: n empty slices (0 = one per thread) ------------------------------

int slices_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : threads();
}

void BM_ForkJoin_Pool(benchmark::State& state) {
  auto& pool = *qel::global_task_pool;
  const int n = slices_of(state);
  ITaskPtr task;
  const qel::TTaskProcRec proc = [](ITask&, int32_t, int32_t) {};
  pool.exec_sliced(task, proc, n, false);  // starts the threads
  for (auto _ : state) pool.exec_sliced(task, proc, n, false);
  state.counters["slices"] = n;
}
BENCHMARK(BM_ForkJoin_Pool)->Arg(0)->Arg(2)->UseRealTime();

void BM_ForkJoin_Tbb(benchmark::State& state) {
  const int n = slices_of(state);
  tbb::task_arena arena(threads());
  arena.execute([&] {
    for (auto _ : state)
      tbb::parallel_for(
          0, n, [](int) {}, tbb::simple_partitioner());
  });
  state.counters["slices"] = n;
}
BENCHMARK(BM_ForkJoin_Tbb)->Arg(0)->Arg(2)->UseRealTime();

// The same, timing each fork-join on its own: on a loaded machine the mean
// above is mostly made of the few rounds in which some thread lost its
// processor, and the median shows the cost of the hand-over itself. The
// clock adds the same few dozen nanoseconds to both sides.
template <typename ForkJoin>
void time_each(benchmark::State& state, ForkJoin&& fork_join) {
  using Clock = std::chrono::steady_clock;
  std::vector<float> ns;
  ns.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto start = Clock::now();
    fork_join();
    ns.push_back(std::chrono::duration<float, std::nano>(Clock::now() - start).count());
  }
  std::nth_element(ns.begin(), ns.begin() + ns.size() / 2, ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
}

void BM_ForkJoinMedian_Pool(benchmark::State& state) {
  auto& pool = *qel::global_task_pool;
  const int n = threads();
  ITaskPtr task;
  const qel::TTaskProcRec proc = [](ITask&, int32_t, int32_t) {};
  pool.exec_sliced(task, proc, n, false);
  time_each(state, [&] { pool.exec_sliced(task, proc, n, false); });
}
BENCHMARK(BM_ForkJoinMedian_Pool)->UseRealTime();

void BM_ForkJoinMedian_Tbb(benchmark::State& state) {
  const int n = threads();
  tbb::task_arena arena(n);
  arena.execute([&] {
    time_each(state, [&] {
      tbb::parallel_for(
          0, n, [](int) {}, tbb::simple_partitioner());
    });
  });
}
BENCHMARK(BM_ForkJoinMedian_Tbb)->UseRealTime();

// ---- stripes: a 3-tap filter over a 3840x2160 plane -----------------------------

constexpr int kWidth = 3840, kHeight = 2160;

struct Plane {
  std::vector<uint8_t> src, dst;
  Plane() : src(size_t(kWidth) * kHeight), dst(size_t(kWidth) * kHeight) {
    uint32_t x = 12345;
    for (auto& b : src) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  }
};

// Rows [y0, y1): vertical [1 2 1] / 4 with the edge rows repeated.
void filter_rows(const Plane& p, Plane& out, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t* up = p.src.data() + size_t(y > 0 ? y - 1 : 0) * kWidth;
    const uint8_t* mid = p.src.data() + size_t(y) * kWidth;
    const uint8_t* down = p.src.data() + size_t(y + 1 < kHeight ? y + 1 : y) * kWidth;
    uint8_t* d = out.dst.data() + size_t(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) d[x] = static_cast<uint8_t>((up[x] + 2 * mid[x] + down[x] + 2) >> 2);
  }
}

Plane& plane() {
  static Plane p;
  return p;
}

// Slices per thread: one (the imaging code's split), or four or sixteen, which
// let the workers even out a processor that is held up.
void BM_Stripes_Pool(benchmark::State& state) {
  auto& pool = *qel::global_task_pool;
  Plane& p = plane();
  const int n = threads() * static_cast<int>(state.range(0));
  ITaskPtr task;
  const qel::TTaskProcRec proc = [&p](ITask&, int32_t id, int32_t count) {
    filter_rows(p, p, kHeight * id / count, kHeight * (id + 1) / count);
  };
  for (auto _ : state) {
    pool.exec_sliced(task, proc, n, false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
  state.counters["slices"] = n;
}
BENCHMARK(BM_Stripes_Pool)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// 0: oneTBB's own (auto) partitioning; k: exactly k * threads pieces, the
// split exec_sliced is given above.
void BM_Stripes_Tbb(benchmark::State& state) {
  Plane& p = plane();
  const int n = threads();
  const int pieces = n * static_cast<int>(state.range(0));
  tbb::task_arena arena(n);
  arena.execute([&] {
    for (auto _ : state) {
      if (pieces == 0) {
        tbb::parallel_for(tbb::blocked_range<int>(0, kHeight),
                          [&p](const tbb::blocked_range<int>& r) { filter_rows(p, p, r.begin(), r.end()); });
      } else {
        tbb::parallel_for(
            0, pieces, [&p, pieces](int i) { filter_rows(p, p, kHeight * i / pieces, kHeight * (i + 1) / pieces); },
            tbb::simple_partitioner());
      }
      benchmark::ClobberMemory();
    }
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
  state.counters["threads"] = n;
  state.counters["slices"] = pieces;
}
BENCHMARK(BM_Stripes_Tbb)->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
