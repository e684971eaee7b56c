#pragma once
// Large buffers that are filled at once (a hive's text, its key store and index) ask
// for transparent huge pages where the system offers them on request: one
// page fault per 2 MiB instead of one per 4 KiB, which on some virtual
// machines is most of the cost of reading a large file. A hint only: where
// huge pages are off, nothing changes.
//
// Thread rules: none (a system call on the caller's own memory).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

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

// Memory for a large table that is filled at once: from a MiB up, a block
// from the heap with room for a huge-page boundary, and the table from that
// boundary on, so that all of it can have huge pages. The room before it is
// never written and costs no memory; a freed block goes back to the heap,
// which hands it out again, written already, to the next large table.
class TLargeBlock {
 public:
  TLargeBlock() = default;
  explicit TLargeBlock(size_t bytes) : bytes_(bytes) {
    if (bytes == 0) return;
    if (bytes < kAligned) {
      raw_ = ::operator new(bytes);
      data_ = raw_;
      return;
    }
    raw_ = ::operator new(bytes + kHugePage);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw_) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    data_ = reinterpret_cast<void*>(at);
    AdviseHugePages(data_, bytes);
  }
  TLargeBlock(TLargeBlock&& other) noexcept
      : raw_(std::exchange(other.raw_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        bytes_(std::exchange(other.bytes_, 0)) {}
  TLargeBlock& operator=(TLargeBlock&& other) noexcept {
    TLargeBlock gone(std::move(*this));
    raw_ = std::exchange(other.raw_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    return *this;
  }
  TLargeBlock(const TLargeBlock&) = delete;
  TLargeBlock& operator=(const TLargeBlock&) = delete;
  ~TLargeBlock() { ::operator delete(raw_); }

  void* data() const { return data_; }
  size_t bytes() const { return bytes_; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kAligned = size_t{1} << 20;  // below, the room would cost more than it saves
  void* raw_ = nullptr;
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

// A zeroed array of a trivial type in a TLargeBlock.
template <typename T>
class TLargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TLargeArray() = default;
  explicit TLargeArray(size_t n) : block_(n * sizeof(T)), size_(n) {
    if (n) std::memset(block_.data(), 0, n * sizeof(T));
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T* data() const { return static_cast<T*>(block_.data()); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }

 private:
  TLargeBlock block_;
  size_t size_ = 0;
};

}  // namespace qel
