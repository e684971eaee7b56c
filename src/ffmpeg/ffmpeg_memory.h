#pragma once
// FFmpeg-compatible memory: 32-byte aligned blocks handed out through five
// replaceable entry points, and FFmpeg's reference-counted buffers over them.
//
// Every block of av_malloc is aligned to 32 bytes. The allocator takes 32
// bytes more than asked from the process's memory manager, places the block
// at the first 32-byte boundary after the manager's start (1 to 32 bytes in)
// and keeps that offset in the byte just before the block, where freeing and
// reallocation find it again.
//
// Sizes above INT_MAX - 32 are refused (null), as FFmpeg refuses them.
// Failures write "FFmpeg mem alloc error", "FFmpeg mem realloc error" or
// "FFmpeg mem free error" to the debugger output and give null; nothing here
// raises.
//
// Thread rules: the entry points may be called from any thread. The table is
// replaced only while no other thread allocates (tests do it to make
// allocations fail). A buffer's reference count changes atomically, so
// references to one buffer may be taken and dropped on several threads; one
// reference is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

// The five entry points everything in the FFmpeg-compatible records
// allocates through. av_freep takes the address of a block's address.
struct TAvMemoryEntryPoints {
  void* (*av_malloc)(size_t size);
  void* (*av_mallocz)(size_t size);
  void* (*av_realloc)(void* block, size_t size);
  void (*av_free)(void* block);
  void (*av_freep)(void* block_address);
};

// The library's own allocator (the table's initial value).
const TAvMemoryEntryPoints& DefaultAvMemoryEntryPoints();
// Installs table and returns the one it replaces.
TAvMemoryEntryPoints SetAvMemoryEntryPoints(const TAvMemoryEntryPoints& table);

// Calls through the table. av_free(null) does nothing; av_freep frees the
// block *block_address refers to and sets that reference to null.
void* av_malloc(size_t size);
void* av_mallocz(size_t size);
void* av_realloc(void* block, size_t size);
void av_free(void* block);
void av_freep(void* block_address);

// Null for size < 1; otherwise av_malloc(size + 16) with the 16 bytes after
// size set to zero (packet data, side data and subtitle bitmaps).
void* malloc_padded(int64_t size);
// Reallocates block (null for a new one) to text's length + 16 bytes, copies
// the text in and zeroes the 16 bytes after it. Null when the memory cannot
// be had; block is then unchanged.
char* realloc_padded_text(char* block, std::string_view text);

// The alignment step of the default allocator, exposed for its tests: the
// 32-byte aligned block inside a block from the memory manager that starts at
// raw (with 32 spare bytes), with its offset stored before it; and the
// manager's start of an aligned block, or null when the stored offset is not
// one the allocator writes.
namespace av_memory_detail {
uint8_t* AlignBlock(uint8_t* raw);
uint8_t* BlockStart(void* aligned);
}  // namespace av_memory_detail

// ---- reference-counted buffers --------------------------------------------------

inline constexpr int32_t AV_BUFFER_FLAG_READONLY = 1;
inline constexpr int32_t BUFFER_FLAG_REALLOCATABLE = 2;

using TAvBufferFree = void (*)(void* opaque, uint8_t* data);

// FFmpeg's buffer: the data, its size, the count of references, and how the
// data are freed when the last reference goes.
struct AVBuffer {
  uint8_t* data;
  int32_t size;
  int32_t refcount;  // changed atomically only
  TAvBufferFree free;
  void* opaque;
  int32_t flags;  // AV_BUFFER_FLAG_READONLY, BUFFER_FLAG_REALLOCATABLE
};

// One reference to a buffer; data and size may describe a part of it.
struct AVBufferRef {
  AVBuffer* buffer;
  uint8_t* data;
  int32_t size;
};

static_assert(sizeof(AVBuffer) == 40 && sizeof(AVBufferRef) == 24);

// Frees data with av_free (the default free routine).
void av_buffer_default_free(void* opaque, uint8_t* data);
// A buffer over data with one reference, or null (data stay the caller's).
// free null means av_buffer_default_free.
AVBufferRef* av_buffer_create(uint8_t* data, int32_t size, TAvBufferFree free, void* opaque, int32_t flags);
// A buffer of a new block of size bytes, or null.
AVBufferRef* av_buffer_alloc(int32_t size);
// A new reference to ref's buffer, or null (also for a null ref).
AVBufferRef* av_buffer_ref(const AVBufferRef* ref);
// Frees *ref and sets it to null; the last reference frees the buffer and
// runs its free routine once.
void av_buffer_unref(AVBufferRef** ref);
// Not read-only and referenced once.
bool av_buffer_is_writable(const AVBufferRef* ref);
// Gives *ref size bytes: a new reallocatable buffer when *ref is null, the
// block reallocated in place when the buffer is reallocatable, writable and
// referenced from its start, else a new buffer with a copy of what fits.
// 0, or AVERROR_ENOMEM with *ref unchanged.
int32_t av_buffer_realloc(AVBufferRef** ref, int32_t size);

}  // namespace qel
