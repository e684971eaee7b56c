#include "common/timer_sync.h"

#include <time.h>

#include <QPointer>
#include <exception>
#include <string>

#include "common/guarded.h"

namespace qel {

uint32_t SystemTickCount() {
  timespec ts{};
  // Boot time keeps counting through suspend, as the tick count of the
  // system the timers were written for does.
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint32_t TickDiff(uint32_t start, uint32_t now) {
  if (now >= start) return now - start;
  return now - start - 1u;  // unsigned arithmetic is modulo 2^32
}

TTimerSync::TTimerSync(QObject* owner) : QObject(owner) {
  timer_.setSingleShot(false);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TTimerSync::~TTimerSync() { timer_.stop(); }

void TTimerSync::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimerSync::SetInterval(int ms) {
  if (ms == interval_ms_) return;
  interval_ms_ = ms;
  UpdateTimer();
}

void TTimerSync::UpdateTimer() {
  timer_.stop();
  if (enabled_ && interval_ms_ > 0) timer_.start(interval_ms_);
}

void TTimerSync::Tick() {
  if (Sync && !finished_) return;  // a nested tick while the handler lets messages run
  // Remembered so that a nested tick (Sync false) does not mark the outer
  // handler finished while it still runs.
  const bool outer_finished = finished_;
  finished_ = false;
  const QPointer<TTimerSync> alive(this);  // the handler may destroy its timer
  Guarded("TTimerSync.Timer", [this] { DoTimer(); });
  if (alive) finished_ = outer_finished;
}

void TTimerSync::DoTimer() {
  if (OnTimer) {
    // A copy: the handler may replace OnTimer while it runs.
    const THandler handler = OnTimer;
    handler(*this);
  }
}

TTimerSyncTimeout::TTimerSyncTimeout(QObject* owner, TTickSource clock) : TTimerSync(owner) {
  SetClock(std::move(clock));
  SetInterval(1000);
}

void TTimerSyncTimeout::SetClock(TTickSource clock) {
  clock_ = clock ? std::move(clock) : TTickSource(SystemTickCount);
}

bool TTimerSyncTimeout::Start(int32_t timeout_ms) {
  if (timeout_ms <= 0) return false;
  timeout_ms_ = timeout_ms;
  ++starts_;
  OnTimer = [this](TTimerSync&) { CheckTimeout(); };
  RefreshTimeout();
  SetEnabled(true);
  return true;
}

bool TTimerSyncTimeout::Stop() {
  OnTimer = nullptr;
  SetEnabled(false);
  return true;
}

void TTimerSyncTimeout::RefreshTimeout() { last_sent_tick_ = clock_(); }

void TTimerSyncTimeout::CheckTimeout() {
  const uint32_t elapsed = TickDiff(last_sent_tick_, clock_());
  if (elapsed <= static_cast<uint32_t>(timeout_ms_)) return;
  const uint64_t starts_before = starts_;
  const QPointer<TTimerSync> alive(this);
  if (OnTimeout) {
    const TTimeoutHandler handler = OnTimeout;
    handler(*this);
  }
  // A handler that armed the watchdog again keeps it running; stopping it
  // here would silently drop the watch it just asked for.
  if (alive && starts_ == starts_before) Stop();
}

}  // namespace qel
