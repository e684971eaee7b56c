#pragma once
// Memory for the events of the log tree. A tree only grows while a program
// runs, by many small blocks that mostly live as long as the tree: they are
// cut with a bump pointer from chunks that each thread takes for itself;
// chunks are cut from huge-page regions and written whole when taken, so
// their pages come from the system a few at a time instead of one page fault
// per event that starts a page. A chunk is emptied when every block cut from
// it was freed, and kept for reuse up to a bound or given back to the
// system. No block carries a header: the allocator is told
// the size again when a block is freed, as std::allocator is.
//
// Thread rules: any thread may allocate and free, also blocks of another
// thread's chunk. Blocks above kLogArenaLargest bytes come from the heap,
// those of kLogArenaHuge bytes or more (a storage's walk of a big tree, its
// output) from huge-page mappings of their own, which the system gives
// whole at a time instead of one fault per page of 4 KiB.
// Under AddressSanitizer a block is addressable only from its allocation to
// its free and only to its size: the sanitizer reports a use after free or
// past the end as it does for the heap.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

namespace qel {

constexpr size_t kLogArenaLargest = 1024;
constexpr size_t kLogArenaHuge = size_t{2} << 20;

void* log_arena_allocate(size_t bytes);
void log_arena_free(void* block, size_t bytes) noexcept;
// Gives the emptied chunks kept for reuse back to the system (as
// malloc_trim does for the heap).
void log_arena_trim();

template <typename T>
struct TLogArenaAllocator {
  using value_type = T;
  TLogArenaAllocator() noexcept = default;
  template <typename U>
  TLogArenaAllocator(const TLogArenaAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    static_assert(alignof(T) <= 8, "the arena aligns to 8 bytes");
    if (n > (size_t(-1) >> 1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(log_arena_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { log_arena_free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TLogArenaAllocator<U>&) const noexcept {
    return true;
  }
};

// A text in the arena: pointer, length and room, 16 bytes where a
// std::string takes 32 (the events' texts are nearly always longer than a
// std::string keeps in place). Not thread-safe; its owner guards it.
class TLogText {
 public:
  TLogText() noexcept = default;
  TLogText(const TLogText& other) { assign(other); }
  TLogText& operator=(const TLogText& other) {
    if (this != &other) assign(other);
    return *this;
  }
  TLogText(TLogText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        room_(std::exchange(other.room_, 0)) {}
  TLogText& operator=(TLogText&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      room_ = std::exchange(other.room_, 0);
    }
    return *this;
  }
  ~TLogText() { release(); }

  operator std::string_view() const noexcept { return {data_, size_}; }
  bool empty() const noexcept { return size_ == 0; }
  size_t size() const noexcept { return size_; }

  // A text of 4 GiB or more is refused with std::bad_alloc and the text
  // stays as it was.
  void assign(std::string_view text);
  void append(std::string_view text);
  // text goes before what is there.
  void prepend(std::string_view text);

 private:
  // n, or std::bad_alloc when a text of n bytes does not fit in 32 bits.
  static size_t checked(size_t n);
  // Room for n bytes, keeping the first `keep` bytes.
  void reserve(size_t n, size_t keep);
  void release() noexcept;
  char* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t room_ = 0;
};

}  // namespace qel
