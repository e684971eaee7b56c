/*
 * Serves memory blocks aligned to 32 bytes and builds shared, counted buffers out of them. Calls
 * to av_malloc and its siblings go through one process-wide table, which starts out holding the
 * Default routines; DefaultMallocz and DefaultFreep call back through that table, so replacing
 * only av_malloc or av_free also changes what they do. A block must go back through a routine that
 * matches the one that made it, since the default ones read the byte before the block. The buffer
 * functions take their records and new data from the same table, and av_buffer_unref gives them
 * back.
 */
#include "ffmpeg/ffmpeg_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_errors.h"

namespace qel {

namespace {

constexpr size_t kAlign = 32;
// Keeps size + kAlign at or below INT_MAX, so the sum cannot wrap.
constexpr size_t kMaxBlock = static_cast<size_t>(INT_MAX) - kAlign;

void* DefaultMalloc(size_t size) {
  if (size > kMaxBlock) return nullptr;
  auto* raw = static_cast<uint8_t*>(std::malloc(size + kAlign));
  if (!raw) {
    DebugOutput("FFmpeg mem alloc error");
    return nullptr;
  }
  return av_memory_detail::AlignBlock(raw);
}

void* DefaultMallocz(size_t size) {
  void* block = av_malloc(size);
  if (block) std::memset(block, 0, size);
  return block;
}

void* DefaultRealloc(void* block, size_t size) {
  if (!block) return av_malloc(size);
  uint8_t* raw = av_memory_detail::BlockStart(block);
  if (!raw || size > kMaxBlock) {
    DebugOutput("FFmpeg mem realloc error");
    return nullptr;
  }
  // Taken before realloc, after which raw may no longer be valid.
  const size_t old_offset = static_cast<uint8_t*>(block) - raw;
  // What the old block can hold, so that a move never reads past its data.
  const size_t old_capacity = malloc_usable_size(raw) - old_offset;
  auto* moved = static_cast<uint8_t*>(std::realloc(raw, size + kAlign));
  if (!moved) {
    DebugOutput("FFmpeg mem realloc error");
    return nullptr;
  }
  // realloc keeps the data old_offset bytes in, but the new start may be aligned differently. With
  // an old offset of 16 and a start now on a 32-byte boundary, offset is 32 and the data move up
  // by 16. The offset byte is written after the move, because moved[31] held data until then.
  const size_t offset = kAlign - (reinterpret_cast<uintptr_t>(moved) & (kAlign - 1));
  if (offset != old_offset) {
    std::memmove(moved + offset, moved + old_offset, std::min(size, old_capacity));
    moved[offset - 1] = static_cast<uint8_t>(offset);
  }
  return moved + offset;
}

void DefaultFree(void* block) {
  if (!block) return;
  uint8_t* raw = av_memory_detail::BlockStart(block);
  // A block without a valid offset stays allocated, since std::free needs the exact pointer malloc
  // gave.
  if (!raw) {
    DebugOutput("FFmpeg mem free error");
    return;
  }
  std::free(raw);
}

void DefaultFreep(void* block_address) {
  void* block = nullptr;
  // The caller's variable may be of another pointer type, so its bytes are copied instead of being
  // read as a void*.
  std::memcpy(&block, block_address, sizeof block);
  av_free(block);
  block = nullptr;
  std::memcpy(block_address, &block, sizeof block);
}

constexpr TAvMemoryEntryPoints kDefaultEntryPoints = {DefaultMalloc, DefaultMallocz, DefaultRealloc, DefaultFree,
                                                      DefaultFreep};
TAvMemoryEntryPoints entry_points = kDefaultEntryPoints;

}  // namespace

namespace av_memory_detail {

// The manager's blocks may start anywhere; the first 32-byte boundary after
// the start is 32 - (start mod 32) bytes in, which is 1 to 32 and so always
// leaves the byte before the block for the offset.
uint8_t* AlignBlock(uint8_t* raw) {
  const size_t offset = kAlign - (reinterpret_cast<uintptr_t>(raw) & (kAlign - 1));
  // A start 8 bytes past a boundary gives offset 24, kept in raw[23]; a start on a boundary gives
  // 32, not 0.
  raw[offset - 1] = static_cast<uint8_t>(offset);
  return raw + offset;
}

uint8_t* BlockStart(void* aligned) {
  auto* block = static_cast<uint8_t*>(aligned);
  const uint8_t offset = block[-1];
  if (offset < 1 || offset > kAlign || (reinterpret_cast<uintptr_t>(block) & (kAlign - 1)) != 0) return nullptr;
  return block - offset;
}

}  // namespace av_memory_detail

const TAvMemoryEntryPoints& DefaultAvMemoryEntryPoints() { return kDefaultEntryPoints; }

TAvMemoryEntryPoints SetAvMemoryEntryPoints(const TAvMemoryEntryPoints& table) {
  const TAvMemoryEntryPoints old = entry_points;
  entry_points = table;
  return old;
}

void* av_malloc(size_t size) { return entry_points.av_malloc(size); }
void* av_mallocz(size_t size) { return entry_points.av_mallocz(size); }
void* av_realloc(void* block, size_t size) { return entry_points.av_realloc(block, size); }
void av_free(void* block) { entry_points.av_free(block); }
void av_freep(void* block_address) { entry_points.av_freep(block_address); }

void* malloc_padded(int64_t size) {
  // The default allocator is stricter: with the 16 bytes added, it refuses sizes above INT_MAX -
  // 48.
  if (size < 1 || size > INT_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size) + 16));
  if (block) std::memset(block + size, 0, 16);
  return block;
}

char* realloc_padded_text(char* block, std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX) - 16) return nullptr;
  // The text must not lie inside block, which may be moved and released before the copy below.
  auto* copy = static_cast<char*>(av_realloc(block, text.size() + 16));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  std::memset(copy + text.size(), 0, 16);
  return copy;
}

// ---- buffers --------------------------------------------------------------------

void av_buffer_default_free(void*, uint8_t* data) { av_free(data); }

AVBufferRef* av_buffer_create(uint8_t* data, int32_t size, TAvBufferFree free, void* opaque, int32_t flags) {
  auto* buffer = static_cast<AVBuffer*>(av_mallocz(sizeof(AVBuffer)));
  if (!buffer) return nullptr;
  buffer->data = data;
  buffer->size = size;
  buffer->free = free ? free : av_buffer_default_free;
  buffer->opaque = opaque;
  buffer->refcount = 1;
  // Other bits are dropped, so a caller cannot mark its own data as reallocatable.
  if (flags & AV_BUFFER_FLAG_READONLY) buffer->flags |= AV_BUFFER_FLAG_READONLY;
  auto* ref = static_cast<AVBufferRef*>(av_mallocz(sizeof(AVBufferRef)));
  if (!ref) {
    av_free(buffer);
    return nullptr;
  }
  ref->buffer = buffer;
  ref->data = data;
  ref->size = size;
  return ref;
}

AVBufferRef* av_buffer_alloc(int32_t size) {
  if (size < 0) return nullptr;
  auto* data = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size)));
  if (!data) return nullptr;
  AVBufferRef* ref = av_buffer_create(data, size, av_buffer_default_free, nullptr, 0);
  if (!ref) av_free(data);
  return ref;
}

AVBufferRef* av_buffer_ref(const AVBufferRef* ref) {
  if (!ref) return nullptr;
  auto* copy = static_cast<AVBufferRef*>(av_mallocz(sizeof(AVBufferRef)));
  if (!copy) return nullptr;
  *copy = *ref;
  // Relaxed order is enough: the caller's own reference keeps the count above zero meanwhile.
  std::atomic_ref<int32_t>(ref->buffer->refcount).fetch_add(1, std::memory_order_relaxed);
  return copy;
}

void av_buffer_unref(AVBufferRef** ref) {
  if (!ref || !*ref) return;
  // Read first, because av_freep destroys the reference that holds this pointer.
  AVBuffer* buffer = (*ref)->buffer;
  av_freep(ref);
  // The last reference sees every other reference's writes before freeing.
  if (std::atomic_ref<int32_t>(buffer->refcount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buffer->free(buffer->opaque, buffer->data);
    av_free(buffer);
  }
}

bool av_buffer_is_writable(const AVBufferRef* ref) {
  if (!ref) return false;
  if (ref->buffer->flags & AV_BUFFER_FLAG_READONLY) return false;
  // Acquire pairs with the release in av_buffer_unref, so accesses through dropped references are
  // finished before the caller writes.
  return std::atomic_ref<int32_t>(ref->buffer->refcount).load(std::memory_order_acquire) == 1;
}

int32_t av_buffer_realloc(AVBufferRef** ref, int32_t size) {
  if (size < 0) return AVERROR_ENOMEM;
  AVBufferRef* buf = *ref;
  if (!buf) {
    auto* data = static_cast<uint8_t*>(av_realloc(nullptr, static_cast<size_t>(size)));
    if (!data) return AVERROR_ENOMEM;
    buf = av_buffer_create(data, size, av_buffer_default_free, nullptr, 0);
    if (!buf) {
      av_free(data);
      return AVERROR_ENOMEM;
    }
    // Set here because av_buffer_create does not accept this flag.
    buf->buffer->flags |= BUFFER_FLAG_REALLOCATABLE;
    *ref = buf;
    return 0;
  }
  // Success here does not make the buffer writable: a shared or read-only one of equal size is
  // returned as it is.
  if (buf->size == size) return 0;
  // In place only when no one else sees the block and the reference covers
  // it from its start; a reference into the middle would lose its offset.
  if ((buf->buffer->flags & BUFFER_FLAG_REALLOCATABLE) && av_buffer_is_writable(buf) &&
      buf->data == buf->buffer->data) {
    auto* data = static_cast<uint8_t*>(av_realloc(buf->buffer->data, static_cast<size_t>(size)));
    if (!data) return AVERROR_ENOMEM;
    // The block may have moved; no other reference can hold the old address, since the count is
    // one.
    buf->buffer->data = buf->data = data;
    buf->buffer->size = buf->size = size;
    return 0;
  }
  AVBufferRef* fresh = nullptr;
  // The null reference takes the first branch, so this recurses once and yields a reallocatable
  // buffer.
  if (av_buffer_realloc(&fresh, size) < 0) return AVERROR_ENOMEM;
  std::memcpy(fresh->data, buf->data, static_cast<size_t>(std::min(size, buf->size)));
  // Dropped only after the copy, as this may free the old data.
  av_buffer_unref(ref);
  *ref = fresh;
  return 0;
}

}  // namespace qel
