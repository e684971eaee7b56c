#pragma once
// Helpers of the FFmpeg-compatible record tests: the debugger output's lines
// while a test runs, and allocations that fail after a number of successes.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "ffmpeg/ffmpeg_memory.h"

namespace qel::test {

// Collects the debugger output's lines for its lifetime.
class TDebugLines {
 public:
  TDebugLines() {
    SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    });
  }
  ~TDebugLines() { SetDebugOutputHook({}); }
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  // Whether a line holds both texts.
  bool Has(const std::string& a, const std::string& b = {}) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// While it lives, the first `successes` allocations through the entry points
// succeed and every later one fails (frees always work; a negative count:
// none fails), the largest size asked for is kept, and so are the blocks
// given out and not yet freed. Not for threads.
class TFailingAllocations {
 public:
  explicit TFailingAllocations(int successes) {
    Left() = successes;
    LargestAsked() = 0;
    LiveBlocks().clear();
    saved_ = SetAvMemoryEntryPoints({Malloc, Mallocz, Realloc, Free, Freep});
  }
  ~TFailingAllocations() { SetAvMemoryEntryPoints(saved_); }
  size_t Largest() const { return LargestAsked(); }
  // Successes from now on, as in the constructor.
  void Succeed(int successes) { Left() = successes; }
  // Blocks given out while this lived and not freed since.
  size_t Live() const { return LiveBlocks().size(); }

 private:
  static int& Left() {
    static int left = 0;
    return left;
  }
  static size_t& LargestAsked() {
    static size_t largest = 0;
    return largest;
  }
  static std::set<void*>& LiveBlocks() {
    static std::set<void*> live;
    return live;
  }
  static bool Take(size_t size) {
    LargestAsked() = std::max(LargestAsked(), size);
    if (Left() < 0) return true;
    if (Left() > 0) {
      --Left();
      return true;
    }
    return false;
  }
  static void* Given(void* p) {
    if (p) LiveBlocks().insert(p);
    return p;
  }
  static const TAvMemoryEntryPoints& Real() { return DefaultAvMemoryEntryPoints(); }
  static void* Malloc(size_t size) { return Take(size) ? Given(Real().av_malloc(size)) : nullptr; }
  static void* Mallocz(size_t size) {
    if (!Take(size)) return nullptr;
    void* p = Real().av_malloc(size);
    if (p) std::memset(p, 0, size);
    return Given(p);
  }
  static void* Realloc(void* block, size_t size) {
    if (!Take(size)) return nullptr;
    void* p = block ? Real().av_realloc(block, size) : Real().av_malloc(size);
    if (p && block) LiveBlocks().erase(block);
    return Given(p);
  }
  static void Free(void* block) {
    LiveBlocks().erase(block);
    Real().av_free(block);
  }
  static void Freep(void* block_address) {
    void* block;
    std::memcpy(&block, block_address, sizeof block);
    Free(block);
    block = nullptr;
    std::memcpy(block_address, &block, sizeof block);
  }

  TAvMemoryEntryPoints saved_;
};

}  // namespace qel::test
