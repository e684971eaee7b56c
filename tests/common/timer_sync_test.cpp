/*
 * Checks a message-loop timer and the timeout watch built on it, mostly without real time passing.
 * Most tests call Tick() by hand, and the timeout tests also set a fake clock, so the elapsed time
 * is exact; one test lets the Qt event loop deliver real ticks. A watch reads the clock through a
 * callback each time it needs the time, so the order is fixed: set the clock, then call Start,
 * RefreshTimeout or Tick.
 */
#include "common/timer_sync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/debug_output.h"

namespace qel {
namespace {

// A tick source the test moves by hand.
struct FakeClock {
  uint32_t now = 0;
  TTickSource source() {
    // The callback holds a pointer to this clock, not a copy of its value, so the clock must
    // outlive the watch that uses it. The tests declare the clock first, which destroys it last.
    return [this] { return now; };
  }
};

TEST(TimerSync, NestedTickIsDroppedOnlyWhenSynchronised) {
  for (const bool sync : {true, false}) {
    TTimerSync timer;
    timer.Sync = sync;
    int depth = 0, max_depth = 0, calls = 0;
    // With Sync on, the inner Tick returns without a call, so depth stays at 1. With Sync off, the
    // handler nests 1, 2, 3 and the depth check ends the recursion.
    timer.OnTimer = [&](TTimerSync& sender) {
      ++calls;
      max_depth = std::max(max_depth, ++depth);
      EXPECT_FALSE(sender.Finished());
      // What a handler that lets messages run sees: its own timer ticking again.
      if (depth < 3) sender.Tick();
      --depth;
    };
    timer.Tick();
    EXPECT_EQ(max_depth, sync ? 1 : 3) << "sync=" << sync;
    EXPECT_EQ(calls, sync ? 1 : 3);
    EXPECT_TRUE(timer.Finished());
  }
}

TEST(TimerSync, RaisingHandlerLeavesTheTimerUsable) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  TTimerSync timer;
  int calls = 0;
  timer.OnTimer = [&](TTimerSync&) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  // The exception must not leave Tick, or the test would end here. The second Tick shows that the
  // busy state was cleared as well: a timer still marked as busy would drop it and calls would
  // stay at 1.
  timer.Tick();
  EXPECT_TRUE(timer.Finished());
  timer.Tick();
  // The hook refers to the local vector, so it has to be removed before the test returns.
  SetDebugOutputHook(nullptr);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "raised in TTimerSync.Timer: Exception: handler failed");
}

TEST(TimerSync, EventLoopDrivesTheTicks) {
  TTimerSync timer;
  int calls = 0;
  timer.OnTimer = [&](TTimerSync&) { ++calls; };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  // The 5 s limit only turns a timer that never ticks into a failure instead of an endless loop.
  QElapsedTimer waited;
  waited.start();
  while (calls < 3 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(calls, 3);
  timer.SetEnabled(false);
  const int after_stop = calls;
  // 30 ms are six periods of 5 ms, enough for a timer still running to be noticed.
  waited.restart();
  while (waited.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(calls, after_stop);
}

TEST(TimerSyncTimeout, NonPositiveLimitIsRefusedAndChangesNothing) {
  FakeClock clock;
  TTimerSyncTimeout watch(nullptr, clock.source());
  EXPECT_FALSE(watch.Enabled());
  EXPECT_FALSE(watch.Start(0));
  EXPECT_FALSE(watch.Enabled());
  clock.now = 100;
  ASSERT_TRUE(watch.Start(1000));
  // A refused Start must not touch the running watch: the last tick stays at 100 from the accepted
  // call and does not become 700.
  clock.now = 700;
  EXPECT_FALSE(watch.Start(-5));
  EXPECT_TRUE(watch.Enabled());
  EXPECT_EQ(watch.TimeoutMs(), 1000);
  EXPECT_EQ(watch.LastSentTick(), 100u);
}

// With a 500 ms check period, a limit of 60 s is reported within one period
// after it passed, wherever the last refresh fell between two checks.
TEST(TimerSyncTimeout, ReportsWithinOneCheckPeriodAfterTheLimit) {
  for (const uint32_t refresh_offset : {0u, 1u, 250u, 499u}) {
    FakeClock clock;
    TTimerSyncTimeout watch(nullptr, clock.source());
    watch.SetInterval(500);
    int fired = 0;
    uint32_t fired_at = 0;
    watch.OnTimeout = [&](TTimerSyncTimeout&) {
      ++fired;
      fired_at = clock.now;
    };
    ASSERT_TRUE(watch.Start(60000));
    // Moves the reference point from 0 to the offset, so the checks at multiples of 500 fall at
    // different distances from it.
    clock.now = refresh_offset;
    watch.RefreshTimeout();
    // The limit must be exceeded, not just reached. With offset 0 the check at 60000 sees exactly
    // 60000 and stays quiet, and the one at 60500 fires; with offset 499 the check at 60500 sees
    // 60001. The loop runs on to 70000 to show that no second report follows.
    for (uint32_t t = 500; t <= 70000; t += 500) {
      clock.now = t;
      watch.Tick();
    }
    ASSERT_EQ(fired, 1) << refresh_offset;
    const uint32_t after = fired_at - refresh_offset;
    EXPECT_GT(after, 60000u) << refresh_offset;
    EXPECT_LE(after, 60500u) << refresh_offset;
    EXPECT_FALSE(watch.Enabled());
    EXPECT_FALSE(watch.OnTimer);
  }
}

TEST(TimerSyncTimeout, RefreshAtEveryCheckKeepsItQuiet) {
  FakeClock clock;
  TTimerSyncTimeout watch(nullptr, clock.source());
  watch.SetInterval(500);
  int fired = 0;
  watch.OnTimeout = [&](TTimerSyncTimeout&) { ++fired; };
  ASSERT_TRUE(watch.Start(1000));
  for (int i = 0; i < 10000; ++i) {
    clock.now += 500;
    // Tick comes before the refresh, so each check sees 500 ms elapsed; the other order would test
    // an elapsed time of 0.
    watch.Tick();
    watch.RefreshTimeout();
  }
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(watch.Enabled());
}

TEST(TimerSyncTimeout, CounterWrapIsNoTimeout) {
  EXPECT_EQ(TickDiff(10, 25), 15u);
  // 0xFF steps up to the highest counter value plus 0x100 gives 0x1FF.
  EXPECT_EQ(TickDiff(0xFFFFFF00u, 0x100u), 0x1FFu);
  FakeClock clock{0xFFFFFE00u};
  TTimerSyncTimeout watch(nullptr, clock.source());
  int fired = 0;
  watch.OnTimeout = [&](TTimerSyncTimeout&) { ++fired; };
  ASSERT_TRUE(watch.Start(5000));
  clock.now = 0x00000400u;  // 1.5 s later, past the wrap
  watch.Tick();
  EXPECT_EQ(fired, 0);
  clock.now = 0x00001800u;  // 6.6 s after the refresh
  watch.Tick();
  EXPECT_EQ(fired, 1);
}

TEST(TimerSyncTimeout, FiresOnceUnlessTheHandlerArmsItAgain) {
  FakeClock clock;
  TTimerSyncTimeout watch(nullptr, clock.source());
  int fired = 0;
  bool rearm = false;
  watch.OnTimeout = [&](TTimerSyncTimeout& sender) {
    ++fired;
    // Arming again from inside the handler only lasts if the watch disarms itself before the call,
    // not after it.
    if (rearm) sender.Start(1000);
  };
  ASSERT_TRUE(watch.Start(1000));
  clock.now = 2000;
  watch.Tick();
  watch.Tick();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(watch.Enabled());

  rearm = true;
  ASSERT_TRUE(watch.Start(1000));
  clock.now = 4000;
  watch.Tick();
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(watch.Enabled());
  EXPECT_EQ(watch.LastSentTick(), 4000u);
  rearm = false;
  // 1500 ms after the handler's own Start at 4000, so the limit of 1000 has passed again.
  clock.now = 5500;
  watch.Tick();
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(watch.Enabled());
}

}  // namespace
}  // namespace qel
