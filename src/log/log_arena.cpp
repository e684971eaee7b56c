#include "log/log_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QEL_ARENA_ASAN)
#define QEL_ARENA_ASAN 1
#endif
#ifdef QEL_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qel {

namespace {

// Under AddressSanitizer the arena tells the sanitizer what it hands out:
// a chunk is poisoned as a whole when it is taken, a block is made
// addressable (to its exact size) when it is cut and poisoned again when it
// is freed, and a poisoned gap follows every block, so a use after free and
// a write past the end of a block are reported as they are for the heap.
#ifdef QEL_ARENA_ASAN
constexpr size_t kRedzone = 16;
void poison(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr size_t kRedzone = 0;
void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
#endif

// Chunks are aligned to their size, so a block finds its chunk's header by
// its address alone.
constexpr size_t kChunkSize = size_t{256} << 10;
constexpr size_t kHeaderSize = 64;
// The count of live blocks starts this high and drops by the blocks never
// cut when the thread lets go of the chunk: it reaches 0 only after that
// and after the last block was freed.
constexpr int64_t kOpenBias = int64_t{1} << 62;

struct TChunkHeader {
  std::atomic<int64_t> live{kOpenBias};
};

TChunkHeader* header_of(void* block) {
  return reinterpret_cast<TChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kChunkSize} - 1));
}

// Chunks are cut from regions of 2 MiB, aligned to that size and asked for
// as one transparent huge page: the first write to a region costs one page
// fault instead of 512, which on virtual machines that back memory only when
// it is first touched is most of what keeping many events costs. Where the
// system gives no huge page, the region's pages come one by one as usual.
constexpr size_t kRegionSize = kLogArenaHuge;
constexpr size_t kChunksPerRegion = kRegionSize / kChunkSize;

// Emptied chunks are kept for reuse, up to a bound, as a heap keeps freed
// memory: a tree cleared and filled again runs on memory already written.
constexpr size_t kPoolLimit = 64;  // 16 MiB
struct TPool {
  std::mutex lock;
  std::vector<void*> chunks;
  // The region chunks are being cut from, and how many of them are left.
  char* region = nullptr;
  size_t region_left = 0;
};
TPool& pool() {
  static TPool* p = new TPool;  // never destroyed: chunks are freed while statics go
  return *p;
}

void unmap_chunk(TChunkHeader* h) {
  h->~TChunkHeader();
  TPool& p = pool();
  {
    std::lock_guard<std::mutex> g(p.lock);
    if (p.chunks.size() < kPoolLimit) {
      p.chunks.push_back(h);
      return;
    }
  }
  // The addresses may come back from the system for something else.
  unpoison(h, kChunkSize);
  munmap(h, kChunkSize);
}

// Fresh regions for `size` bytes (a multiple of the region size), aligned
// to the region size: that much more is mapped, then the unaligned ends are
// given back.
char* map_region(size_t size = kRegionSize) {
  void* raw = mmap(nullptr, size + kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kRegionSize - 1) & ~(uintptr_t{kRegionSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + size + kRegionSize;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  char* region = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(region, size, MADV_HUGEPAGE);
#endif
  return region;
}

size_t huge_size(size_t bytes) { return (bytes + kRegionSize - 1) & ~(kRegionSize - 1); }

TChunkHeader* map_chunk() {
  void* chunk = nullptr;
  {
    TPool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (!p.chunks.empty()) {
      chunk = p.chunks.back();
      p.chunks.pop_back();
      // Its blocks were all freed, so all but the header is poisoned already.
      return ::new (chunk) TChunkHeader();
    }
    if (p.region_left == 0) {
      p.region = map_region();
      if (!p.region) return nullptr;
      p.region_left = kChunksPerRegion;
    }
    chunk = p.region + (kChunksPerRegion - p.region_left) * kChunkSize;
    --p.region_left;
  }
  // Written whole now, so that what the first write to a page still costs
  // and the cache misses of memory never written are paid by the one
  // allocation that takes the chunk, not by every event that starts a page.
  std::memset(chunk, 0, kChunkSize);
  poison(static_cast<char*>(chunk) + kHeaderSize, kChunkSize - kHeaderSize);
  return ::new (chunk) TChunkHeader();
}

struct TThreadChunk {
  TChunkHeader* chunk = nullptr;
  size_t used = 0;
  int64_t cut = 0;
  void let_go() {
    if (!chunk) return;
    if (chunk->live.fetch_sub(kOpenBias - cut, std::memory_order_acq_rel) == kOpenBias - cut) unmap_chunk(chunk);
    chunk = nullptr;
    used = 0;
    cut = 0;
  }
  ~TThreadChunk() { let_go(); }
};

thread_local TThreadChunk t_chunk;

}  // namespace

void log_arena_trim() {
  std::vector<void*> chunks;
  {
    TPool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    chunks.swap(p.chunks);
  }
  for (void* c : chunks) {
    unpoison(c, kChunkSize);
    munmap(c, kChunkSize);
  }
}

void* log_arena_allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kLogArenaHuge) {
    void* block = map_region(huge_size(bytes));
    if (!block) throw std::bad_alloc();
    return block;
  }
  if (bytes > kLogArenaLargest) return ::operator new(bytes);
  const size_t cut = ((bytes + 7) & ~size_t{7}) + kRedzone;
  TThreadChunk& t = t_chunk;
  if (!t.chunk || t.used + cut > kChunkSize) {
    t.let_go();
    t.chunk = map_chunk();
    if (!t.chunk) throw std::bad_alloc();
    t.used = kHeaderSize;
  }
  void* block = reinterpret_cast<char*>(t.chunk) + t.used;
  t.used += cut;
  ++t.cut;
  unpoison(block, bytes);
  return block;
}

void log_arena_free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes >= kLogArenaHuge) {
    munmap(block, huge_size(bytes));
    return;
  }
  if (bytes > kLogArenaLargest) {
    ::operator delete(block);
    return;
  }
  poison(block, (bytes + 7) & ~size_t{7});
  TChunkHeader* h = header_of(block);
  if (h->live.fetch_sub(1, std::memory_order_acq_rel) == 1) unmap_chunk(h);
}

// ---- texts ---------------------------------------------------------------------------------

void TLogText::release() noexcept {
  if (data_) log_arena_free(data_, room_);
  data_ = nullptr;
  size_ = room_ = 0;
}

// A text's size and room are 32-bit: anything longer is refused before a
// byte is copied, as the heap refuses a block it cannot give.
size_t TLogText::checked(size_t n) {
  if (n > UINT32_MAX) throw std::bad_alloc();
  return n;
}

void TLogText::reserve(size_t n, size_t keep) {
  if (checked(n) <= room_) return;
  // Exact for the first text; a text that grows gets half as much again.
  size_t room = room_ == 0 ? n : std::max(n, static_cast<size_t>(room_) + room_ / 2);
  if (room > UINT32_MAX) room = n;
  char* fresh = static_cast<char*>(log_arena_allocate(room));
  if (keep) std::memcpy(fresh, data_, keep);
  if (data_) log_arena_free(data_, room_);
  data_ = fresh;
  room_ = static_cast<uint32_t>(room);
}

void TLogText::assign(std::string_view text) {
  if (text.empty()) {
    size_ = 0;
    return;
  }
  if (checked(text.size()) > room_) {
    // Copied first: the text may be a part of this one.
    char* fresh = static_cast<char*>(log_arena_allocate(text.size()));
    std::memcpy(fresh, text.data(), text.size());
    release();
    data_ = fresh;
    room_ = static_cast<uint32_t>(text.size());
  } else {
    std::memmove(data_, text.data(), text.size());
  }
  size_ = static_cast<uint32_t>(text.size());
}

void TLogText::append(std::string_view text) {
  if (text.empty()) return;
  const size_t n = checked(static_cast<size_t>(size_) + text.size());
  if (n > room_) {
    const std::string own(text);  // the text may be a part of this one
    reserve(n, size_);
    std::memcpy(data_ + size_, own.data(), own.size());
  } else {
    std::memmove(data_ + size_, text.data(), text.size());
  }
  size_ = static_cast<uint32_t>(n);
}

void TLogText::prepend(std::string_view text) {
  if (text.empty()) return;
  checked(static_cast<size_t>(size_) + text.size());
  const std::string joined = std::string(text) + std::string(static_cast<std::string_view>(*this));
  assign(joined);
}

}  // namespace qel
