#include "log/log_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QEL_TEST_ASAN)
#define QEL_TEST_ASAN 1
#endif

namespace qel {
namespace {

struct TBlock {
  unsigned char* p;
  size_t n;
  unsigned char mark;
};

// Blocks of every size class cut on several threads, each filled with its
// own mark, then checked and freed on another thread after those threads
// have ended (their chunks go back only with the last block).
TEST(LogArenaThreads, BlocksOutliveTheirThreadsAndStayIntact) {
  std::vector<std::vector<TBlock>> made(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < made.size(); ++t)
    threads.emplace_back([&made, t] {
      for (size_t i = 0; i < 3000; ++i) {
        const size_t n = 1 + (i * 37 + t * 11) % (kLogArenaLargest + 300);  // some above the largest
        auto* p = static_cast<unsigned char*>(log_arena_allocate(n));
        const auto mark = static_cast<unsigned char>(i + t);
        std::memset(p, mark, n);
        made[t].push_back({p, n, mark});
      }
    });
  for (auto& th : threads) th.join();
  std::thread([&made] {
    for (auto& list : made)
      for (const TBlock& b : list) {
        ASSERT_EQ(b.p[0], b.mark);
        ASSERT_EQ(b.p[b.n - 1], b.mark);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(b.p) % 8, 0u);
        log_arena_free(b.p, b.n);
      }
  }).join();
  log_arena_trim();
}

TEST(LogText, GrowsJoinsAndTakesPartsOfItself) {
  TLogText t;
  EXPECT_TRUE(t.empty());
  t.assign("first line");
  t.append("\r\n");
  t.append("second line, long enough to move the text to a bigger block");
  t.prepend("zero\r\n");
  EXPECT_EQ(std::string_view(t), "zero\r\nfirst line\r\nsecond line, long enough to move the text to a bigger block");
  // Parts of itself, as a caller may pass them.
  t.append(std::string_view(t).substr(0, 4));
  EXPECT_EQ(std::string_view(t).substr(std::string_view(t).size() - 4), "zero");
  t.assign(std::string_view(t).substr(6, 10));
  EXPECT_EQ(std::string_view(t), "first line");
  TLogText copy = t, moved = std::move(copy);
  EXPECT_EQ(std::string_view(moved), "first line");
  t.assign("");
  EXPECT_TRUE(t.empty());
}

// Texts of 4 GiB or more do not fit the 32-bit size and room: every way of
// setting a text refuses them before copying a byte, and the text stays as
// it was. The long text is address space that is never read.
TEST(LogText, RefusesTextsOf4GiBOrMore) {
  constexpr size_t kHuge = (size_t{1} << 32) + 16;
  void* space = mmap(nullptr, kHuge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(space, MAP_FAILED);
  const char* base = static_cast<const char*>(space);
  TLogText t;
  t.assign("kept");
  EXPECT_THROW(t.assign(std::string_view(base, size_t{1} << 32)), std::bad_alloc);
  EXPECT_THROW(t.append(std::string_view(base, UINT32_MAX)), std::bad_alloc);  // 4 + 4 GiB - 1
  EXPECT_THROW(t.prepend(std::string_view(base, UINT32_MAX - 3)), std::bad_alloc);
  EXPECT_EQ(std::string_view(t), "kept");
  munmap(space, kHuge);
}

// The sanitizer sees the arena's blocks as it sees the heap's: a write into
// a text's old block after the text moved on, and a write just past a
// block, are reported. Without AddressSanitizer there is nothing to see.
TEST(LogArenaDeathTest, UseAfterFreeAndWritesPastABlockAreReported) {
#ifndef QEL_TEST_ASAN
  GTEST_SKIP() << "built without AddressSanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TLogText t;
        t.assign("a text of some length");
        char* old = const_cast<char*>(std::string_view(t).data());
        t.assign("a longer text, which needs a block of its own");
        old[3] = 'x';
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(log_arena_allocate(32));
        p[40] = 1;
      },
      "use-after-poison");
  // Within the block but past its size.
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(log_arena_allocate(25));
        p[26] = 1;
      },
      "use-after-poison");
#endif
}

}  // namespace
}  // namespace qel
