#pragma once
// Memory for the events of the log tree. A tree only grows while a program
// runs, by many small blocks that mostly live as long as the tree: they are
// cut with a bump pointer from chunks that each thread takes for itself,
// whose pages come from the system in one call, present, instead of one
// page fault at a time; a chunk goes back to the system when every block
// cut from it was freed. No block carries a header: the allocator is told
// the size again when a block is freed, as std::allocator is.
//
// Thread rules: any thread may allocate and free, also blocks of another
// thread's chunk. Blocks above kLogArenaLargest bytes come from the heap.
#include <cstddef>
#include <new>

namespace qel {

constexpr size_t kLogArenaLargest = 1024;

void* log_arena_allocate(size_t bytes);
void log_arena_free(void* block, size_t bytes) noexcept;

template <typename T>
struct TLogArenaAllocator {
  using value_type = T;
  TLogArenaAllocator() noexcept = default;
  template <typename U>
  TLogArenaAllocator(const TLogArenaAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    static_assert(alignof(T) <= 16, "the arena aligns to 16 bytes");
    if (n > (size_t(-1) >> 1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(log_arena_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { log_arena_free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TLogArenaAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qel
