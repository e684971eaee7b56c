#include "log/log_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace qel
