/*
 * Asks the kernel which CPUs may be used and reports them in two forms. ReadAffinityMasks gives
 * 32-bit masks, taking the system's from the online list through ParseCpuList, or from a CPU count
 * when that yields nothing. UsableCpus makes its own query and returns plain CPU numbers, so it
 * has no limit at 32. No state is kept between calls.
 */
#include "common/cpu_affinity.h"

#include <sched.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <string>

namespace qel {

uint32_t ParseCpuList(std::string_view list) {
  uint32_t mask = 0;
  size_t i = 0;
  // Reads one decimal number at i and leaves i on the first character after it; false when no
  // digit stands there.
  auto number = [&](uint32_t& v) {
    if (i >= list.size() || !std::isdigit(static_cast<unsigned char>(list[i]))) return false;
    v = 0;
    while (i < list.size() && std::isdigit(static_cast<unsigned char>(list[i]))) {
      v = v * 10 + static_cast<uint32_t>(list[i] - '0');
      // Stopping just above 1048576 keeps the next v * 10 + 9 far below the 32-bit limit.
      if (v > 1u << 20) return false;
      ++i;
    }
    return true;
  };
  while (i < list.size() && list[i] != '\n') {
    uint32_t lo = 0, hi = 0;
    if (!number(lo)) return 0;
    hi = lo;
    if (i < list.size() && list[i] == '-') {
      ++i;
      if (!number(hi) || hi < lo) return 0;
    }
    // CPUs from 32 on are valid input but set no bit: "30-40" sets bits 30 and 31.
    for (uint32_t c = lo; c <= hi && c < 32; ++c) mask |= 1u << c;
    if (i < list.size() && list[i] == ',')
      ++i;
    else if (i < list.size() && list[i] != '\n')
      return 0;
  }
  return mask;
}

int32_t CountCpuBits(uint32_t mask) { return std::popcount(mask); }

std::vector<int> UsableCpus() {
  // A machine with more CPUs than a cpu_set_t holds refuses the fixed size:
  // the set grows until the kernel's mask fits.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(size));
    if (!set) return {};
    const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      std::vector<int> cpus;
      for (int c = 0; c < size; ++c)
        if (CPU_ISSET_S(static_cast<size_t>(c), bytes, set)) cpus.push_back(c);
      CPU_FREE(set);
      return cpus;
    }
    // Saved first, since CPU_FREE may change errno.
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) break;
  }
  return {};
}

bool ReadAffinityMasks(uint32_t& process_mask, uint32_t& system_mask) {
  process_mask = 0;
  system_mask = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
  for (int c = 0; c < 32; ++c)
    if (CPU_ISSET(c, &set)) process_mask |= 1u << c;

  std::ifstream online("/sys/devices/system/cpu/online");
  std::string line;
  if (online && std::getline(online, line)) system_mask = ParseCpuList(line);
  if (system_mask == 0) {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    // With 8 CPUs this is (1 << 8) - 1 = 0xFF; 32 or more take the constant because a shift by 32
    // is undefined.
    system_mask = n >= 32 ? 0xFFFFFFFFu : n > 0 ? (1u << n) - 1 : 1u;
  }
  // The process can only run where the system has CPUs.
  system_mask |= process_mask;
  return true;
}

}  // namespace qel
