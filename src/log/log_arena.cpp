#include "log/log_arena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace qel {

namespace {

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

void unmap_chunk(TChunkHeader* h) {
  h->~TChunkHeader();
  munmap(h, kChunkSize);
}

TChunkHeader* map_chunk() {
  // Twice the size, then the unaligned ends are given back.
  void* raw = mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kChunkSize - 1) & ~(uintptr_t{kChunkSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + 2 * kChunkSize;
  if (end > aligned + kChunkSize) munmap(reinterpret_cast<void*>(aligned + kChunkSize), end - aligned - kChunkSize);
  void* chunk = reinterpret_cast<void*>(aligned);
#ifdef MADV_POPULATE_WRITE
  // All pages at once: one call instead of a fault for each.
  madvise(chunk, kChunkSize, MADV_POPULATE_WRITE);
#endif
  // And one write to each page now, so that whatever the first write to a
  // page still costs (a virtual machine backs a page only when it is first
  // written) is paid by the one allocation that takes the chunk, not by
  // every event that happens to start a page.
  for (size_t at = 0; at < kChunkSize; at += 4096) static_cast<volatile char*>(chunk)[at] = 0;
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

void* log_arena_allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > kLogArenaLargest) return ::operator new(bytes);
  bytes = (bytes + 15) & ~size_t{15};
  TThreadChunk& t = t_chunk;
  if (!t.chunk || t.used + bytes > kChunkSize) {
    t.let_go();
    t.chunk = map_chunk();
    if (!t.chunk) throw std::bad_alloc();
    t.used = kHeaderSize;
  }
  void* block = reinterpret_cast<char*>(t.chunk) + t.used;
  t.used += bytes;
  ++t.cut;
  return block;
}

void log_arena_free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes > kLogArenaLargest) {
    ::operator delete(block);
    return;
  }
  TChunkHeader* h = header_of(block);
  if (h->live.fetch_sub(1, std::memory_order_acq_rel) == 1) unmap_chunk(h);
}

}  // namespace qel
