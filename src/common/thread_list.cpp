/*
 * Computes growing capacities, and allocates and frees raw memory blocks.
 */
#include "common/thread_list.h"

namespace qel {

int32_t qel_list_grow_capacity(int32_t capacity) {
  // Starting from 0, capacities run 4, 8, 12, 28, 44, 60, 76, 95.
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

void* qel_list_block_allocate(size_t bytes) {
  void* block = ::operator new(bytes);
  // Touches each 4096-byte step now, not at first use.
  if (bytes >= 4096)
    for (size_t at = 0; at < bytes; at += 4096) static_cast<volatile char*>(block)[at] = 0;
  return block;
}

void qel_list_block_free(void* block, size_t bytes) noexcept {
  (void)bytes;
  ::operator delete(block);
}

}  // namespace qel
