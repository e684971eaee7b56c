/*
 * Checks the aligned allocator and the counted buffers built on top of it. A block starts on a
 * 32-byte boundary, and the byte before it holds the distance back to where the memory manager's
 * own block begins. An AVBufferRef points to an AVBuffer that several references may share, and
 * the data are freed when the last reference goes. The failure tests refuse allocations for the
 * length of a scope and then check that the caller still holds what it had.
 */
#include "ffmpeg/ffmpeg_memory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg_test_support.h"

using namespace qel;

TEST(FfmpegMemory, EveryStartAlignsTo32WithItsOffsetBeforeTheBlock) {
  alignas(64) uint8_t area[128];
  for (int start = 0; start < 32; ++start) {
    // The block always lands at area + 64, so the offset is 32 - start. Start 0 is aligned already
    // and still moves on by 32, because the offset byte needs room in front; start 31 moves by 1.
    // Both ends stay inside the 128 bytes.
    uint8_t* raw = area + 32 + start;  // the manager's block may begin anywhere
    uint8_t* block = av_memory_detail::AlignBlock(raw);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u) << start;
    EXPECT_GE(block, raw + 1) << start;
    EXPECT_LE(block, raw + 32) << start;
    EXPECT_EQ(block[-1], block - raw) << start;
    EXPECT_EQ(av_memory_detail::BlockStart(block), raw) << start;
  }
}

TEST(FfmpegMemory, BlocksAreAlignedAndKeepTheirContent) {
  // The blocks are held until the loop ends, so that later ones cannot simply reuse the place of
  // earlier ones. Size 0 must give a block too.
  std::vector<uint8_t*> blocks;
  for (size_t size : {0, 1, 7, 31, 32, 33, 100, 4096, 100000}) {
    auto* b = static_cast<uint8_t*>(av_malloc(size));
    ASSERT_NE(b, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u) << size;
    EXPECT_GE(b[-1], 1);
    EXPECT_LE(b[-1], 32);
    blocks.push_back(b);
  }
  for (uint8_t* b : blocks) av_free(b);

  auto* zeroed = static_cast<uint8_t*>(av_mallocz(1000));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(zeroed), 1000), std::string(1000, '\0'));
  av_freep(&zeroed);
  EXPECT_EQ(zeroed, nullptr);
  // Freeing null does nothing, in either form.
  av_free(nullptr);
  av_freep(&zeroed);

  // Growing and shrinking moves the block about; its offset inside the
  // manager's block changes with the start, and the data follow.
  auto* p = static_cast<uint8_t*>(av_malloc(10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i + 1);
  // Only the bytes that fitted every size so far are certain. kept stays 10 up to size 70000,
  // drops to 3 at size 3 and does not rise again.
  size_t kept = 10;
  for (size_t size : {20, 5000, 17, 70000, 3, 1 << 20, 9}) {
    p = static_cast<uint8_t*>(av_realloc(p, size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << size;
    kept = std::min(kept, size);
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], i + 1) << size;
  }
  av_free(p);
  auto* fresh = static_cast<uint8_t*>(av_realloc(nullptr, 40));
  ASSERT_NE(fresh, nullptr) << "a null block reallocates as a new one";
  av_free(fresh);
}

TEST(FfmpegMemory, RefusalsAndFailuresAreReported) {
  test::TDebugLines lines;
  // With 32 bytes added for the alignment this size would be INT_MAX + 1.
  EXPECT_EQ(av_malloc(static_cast<size_t>(INT_MAX) - 31), nullptr);
  // Adding 32 to this one would wrap round to 27, so the size has to be checked before the sum.
  EXPECT_EQ(av_malloc(static_cast<size_t>(-5)), nullptr) << "a negative size taken as unsigned";
  void* p = av_malloc(16);
  // A refused realloc leaves the old block valid and still the caller's, so p is freed below.
  EXPECT_EQ(av_realloc(p, static_cast<size_t>(INT_MAX)), nullptr);
  EXPECT_EQ(lines.Count("FFmpeg mem realloc error"), 1);
  av_free(p);

  // A block that is not one of the allocator's is not freed.
  alignas(64) uint8_t foreign[64] = {};
  // The byte in front of this pointer is 0, while real offsets run from 1 to 32. Starting 32 bytes
  // in keeps that read inside the array.
  av_free(foreign + 32);
  EXPECT_EQ(lines.Count("FFmpeg mem free error"), 1);
}

TEST(FfmpegMemory, PaddedBlocksAndTexts) {
  // Unlike av_malloc, which gives a block for size 0, the padded form answers null.
  EXPECT_EQ(malloc_padded(0), nullptr);
  EXPECT_EQ(malloc_padded(-1), nullptr);
  auto* b = static_cast<uint8_t*>(malloc_padded(5));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b) + 5, 16), std::string(16, '\0'));
  av_free(b);

  char* text = realloc_padded_text(nullptr, "title");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "title");
  EXPECT_EQ(std::string(text + 5, 16), std::string(16, '\0'));
  // The block may move, so the returned pointer replaces the old one.
  text = realloc_padded_text(text, "a longer title");
  EXPECT_STREQ(text, "a longer title");
  av_free(text);
}

namespace {

// The callback is a plain function, so its count lives outside the test, which resets it at the
// start.
int free_calls = 0;
// opaque points to the test's own variable, which receives the address to show that the right data
// came back. The callback also has to free the data, since the buffer leaves that to it.
void CountingFree(void* opaque, uint8_t* data) {
  ++free_calls;
  *static_cast<uint8_t**>(opaque) = data;
  av_free(data);
}

}  // namespace

TEST(FfmpegBuffers, ReferencesCountAndTheLastOneFrees) {
  free_calls = 0;
  uint8_t* freed = nullptr;
  auto* data = static_cast<uint8_t*>(av_malloc(64));
  AVBufferRef* a = av_buffer_create(data, 64, CountingFree, &freed, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(av_buffer_is_writable(a));
  AVBufferRef* b = av_buffer_ref(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->buffer->refcount, 2);
  EXPECT_FALSE(av_buffer_is_writable(a)) << "shared";
  // Clears the caller's pointer and lowers the count from 2 to 1, which makes the remaining
  // reference writable again.
  av_buffer_unref(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(av_buffer_is_writable(b));
  EXPECT_EQ(free_calls, 0);
  av_buffer_unref(&b);
  EXPECT_EQ(free_calls, 1);
  EXPECT_EQ(freed, data);
  // b is null by now, so a second unref must not reach the callback again.
  av_buffer_unref(&b);
  EXPECT_EQ(free_calls, 1);

  AVBufferRef* ro = av_buffer_create(static_cast<uint8_t*>(av_malloc(8)), 8, nullptr, nullptr, AV_BUFFER_FLAG_READONLY);
  ASSERT_NE(ro, nullptr);
  // A single reference is not enough here: the read-only flag rules out writing.
  EXPECT_FALSE(av_buffer_is_writable(ro));
  av_buffer_unref(&ro);
  EXPECT_EQ(av_buffer_ref(nullptr), nullptr);
  EXPECT_EQ(av_buffer_alloc(-1), nullptr);
}

TEST(FfmpegBuffers, ReallocInPlaceOrByCopy) {
  AVBufferRef* ref = nullptr;
  // Starting from a null reference creates a buffer marked as reallocatable, the kind that can be
  // resized in place.
  ASSERT_EQ(av_buffer_realloc(&ref, 10), 0);
  ASSERT_NE(ref, nullptr);
  EXPECT_TRUE(ref->buffer->flags & BUFFER_FLAG_REALLOCATABLE);
  std::memcpy(ref->data, "0123456789", 10);
  ASSERT_EQ(av_buffer_realloc(&ref, 10), 0) << "the same size";
  ASSERT_EQ(av_buffer_realloc(&ref, 5000), 0);
  EXPECT_EQ(ref->size, 5000);
  EXPECT_EQ(ref->buffer->size, 5000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ref->data), 10), "0123456789");

  // Shared: a new buffer with a copy, the other reference keeps the old one.
  AVBufferRef* other = av_buffer_ref(ref);
  // other keeps the old buffer alive, so its address cannot be reused and the comparison below is
  // meaningful.
  AVBuffer* old_buffer = ref->buffer;
  // Only the 4 bytes that fit are copied, and ref gives up its share of the old buffer, whose
  // count falls from 2 to 1.
  ASSERT_EQ(av_buffer_realloc(&ref, 4), 0);
  EXPECT_NE(ref->buffer, old_buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ref->data), 4), "0123");
  EXPECT_EQ(other->buffer->refcount, 1);
  EXPECT_EQ(other->size, 5000);
  av_buffer_unref(&other);

  // Not reallocatable: copied as well.
  AVBufferRef* fixed = av_buffer_alloc(3);
  std::memcpy(fixed->data, "abc", 3);
  AVBuffer* fixed_buffer = fixed->buffer;
  ASSERT_EQ(av_buffer_realloc(&fixed, 6), 0);
  EXPECT_NE(fixed->buffer, fixed_buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed->data), 3), "abc");
  av_buffer_unref(&fixed);
  av_buffer_unref(&ref);
}

TEST(FfmpegBuffers, MissingMemoryLeavesTheReferenceAsItWas) {
  AVBufferRef* ref = av_buffer_alloc(16);
  ASSERT_NE(ref, nullptr);
  {
    test::TFailingAllocations failing(0);
    EXPECT_EQ(av_buffer_alloc(16), nullptr);
    EXPECT_EQ(av_buffer_ref(ref), nullptr);
    AVBufferRef* keep = ref;
    EXPECT_EQ(av_buffer_realloc(&ref, 100), AVERROR_ENOMEM);
    // The failed resize must not have cleared or replaced the reference.
    EXPECT_EQ(ref, keep);
    AVBufferRef* none = nullptr;
    EXPECT_EQ(av_buffer_realloc(&none, 100), AVERROR_ENOMEM);
    EXPECT_EQ(none, nullptr);
  }
  {
    // The buffer record is had, its reference is not: both go, the data stay.
    test::TFailingAllocations failing(1);
    // Taken straight from the default entry points, so it does not use up the one allocation that
    // may succeed. After the failed create the data still belong to the caller, who returns them
    // the same way.
    auto* data = static_cast<uint8_t*>(DefaultAvMemoryEntryPoints().av_malloc(8));
    EXPECT_EQ(av_buffer_create(data, 8, nullptr, nullptr, 0), nullptr);
    DefaultAvMemoryEntryPoints().av_free(data);
  }
  // The av_buffer_ref that failed above must not leave the count raised, or the last unref would
  // never free the data.
  EXPECT_EQ(ref->buffer->refcount, 1);
  av_buffer_unref(&ref);
}
