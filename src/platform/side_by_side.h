#pragma once
// Work split in parts that run side by side on threads of their own, below
// the task pool (which lives above this layer): reading and checking a large
// registry hive, and the pages made for it.
//
// Thread rules: RunSideBySide returns when every part has ended; the parts
// share what the caller gives them and nothing else.
#include <sched.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <vector>

namespace qel {

// The processors this process may run on (1 when the system cannot say), at
// most 16.
inline unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::clamp(CPU_COUNT(&set), 1, 16));
}

// Runs part(k) for every k below parts: k = 0 on the calling thread, the
// others each on a thread of its own. A part for which no thread can be had
// runs on the calling thread after part(0). Returns when all have ended;
// what a part throws is thrown here.
template <typename Part>
void RunSideBySide(unsigned parts, const Part& part) {
  std::vector<std::future<void>> others;
  std::vector<unsigned> left;  // the parts no thread was had for
  for (unsigned k = 1; k < parts; ++k) {
    try {
      others.push_back(std::async(std::launch::async, [&part, k] { part(k); }));
    } catch (const std::system_error&) {
      left.push_back(k);
    }
  }
  part(0u);
  for (unsigned k : left) part(k);
  for (std::future<void>& other : others) other.get();
}

}  // namespace qel
