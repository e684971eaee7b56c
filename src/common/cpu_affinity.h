#pragma once
// The CPUs this process may run on and the CPUs of the system, as the two
// 32-bit affinity masks the CPU record and the task pool work with (CPU b is
// bit b; CPUs from 32 on are not represented). The process mask comes from
// sched_getaffinity, the system mask from /sys/devices/system/cpu/online.
// Thread-safe.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qel {

// False (both masks 0) when the process mask cannot be read. A system mask
// that cannot be read falls back to the CPUs the system reports configured.
bool ReadAffinityMasks(uint32_t& process_mask, uint32_t& system_mask);

// A kernel CPU list ("0-3,8,10-11") as a mask of its CPUs below 32; 0 for a
// malformed list.
uint32_t ParseCpuList(std::string_view list);

// The CPUs the calling thread may run on (a new thread inherits them; for a
// process started under "taskset -c 4-7" they are 4 to 7), every CPU number
// and not only those below 32, in ascending order. Empty when the set cannot
// be read.
std::vector<int> UsableCpus();

// Number of set bits.
int32_t CountCpuBits(uint32_t mask);

}  // namespace qel
