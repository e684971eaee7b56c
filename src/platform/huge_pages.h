#pragma once
// Large buffers that are filled at once (a hive's text, its key store) ask
// for transparent huge pages where the system offers them on request: one
// page fault per 2 MiB instead of one per 4 KiB, which on some virtual
// machines is most of the cost of reading a large file. A hint only: where
// huge pages are off, nothing changes.
//
// Thread rules: none (a system call on the caller's own memory).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace qel {

// Applies to the whole 2 MiB pages inside [data, data + size); call it before
// the memory is first written.
inline void AdviseHugePages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (at + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qel
