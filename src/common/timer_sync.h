#pragma once
// Message-driven timers for code that lives on an event-loop thread (in the
// program, the GUI thread).
//
// TTimerSync drops a tick that arrives while the handler of the previous tick
// still runs: a handler that lets messages run would otherwise be entered
// again from inside itself. TTimerSyncTimeout is a watchdog on top of it that
// fires once when more than a given time has passed since its last refresh;
// the HTTP download client uses one as its socket time-out and a TTimerSync
// for its delayed restarts.
//
// Time is read through a tick source (milliseconds, 32 bits, wrapping), so
// tests can hand in a clock of their own and call Tick() instead of waiting.
//
// Thread rules: create, use and destroy a timer on one thread that runs a Qt
// event loop; the handlers run on that thread.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace qel {

// A source of 32-bit millisecond tick counts.
using TTickSource = std::function<uint32_t()>;

// Milliseconds since the system started, truncated to 32 bits (it wraps after
// about 49.7 days).
uint32_t SystemTickCount();

// Milliseconds from start to now on a 32-bit counter: now - start, or, when
// the counter wrapped in between, now - start - 1 modulo 2^32.
uint32_t TickDiff(uint32_t start, uint32_t now);

class TTimerSync : public QObject {
 public:
  using THandler = std::function<void(TTimerSync& sender)>;

  // A disabled timer with an interval of 1000 ms, owned by owner when given.
  explicit TTimerSync(QObject* owner = nullptr);
  ~TTimerSync() override;

  // When false, a tick is run even while the previous one is still running.
  bool Sync = true;
  // Called on every tick that is not dropped. An exception it raises is
  // caught and written to the debugger output; the timer goes on.
  THandler OnTimer;

  // True while no tick handler runs.
  bool Finished() const { return finished_; }

  bool Enabled() const { return enabled_; }
  // Starts or stops the underlying timer; enabling an enabled timer changes nothing.
  void SetEnabled(bool enabled);
  int Interval() const { return interval_ms_; }
  // A new interval restarts a running timer; 0 or less stops the ticks
  // until a positive interval is set.
  void SetInterval(int ms);

  // The tick step: drops the tick when Sync is set and a handler runs;
  // otherwise runs DoTimer with the handler marked as running. The underlying
  // timer calls it; tests may call it directly.
  void Tick();

 protected:
  // The timer's normal tick: calls OnTimer when assigned.
  virtual void DoTimer();

 private:
  void UpdateTimer();

  QTimer timer_;
  bool enabled_ = false;
  int interval_ms_ = 1000;
  bool finished_ = true;
};

class TTimerSyncTimeout : public TTimerSync {
 public:
  using TTimeoutHandler = std::function<void(TTimerSyncTimeout& sender)>;

  // A stopped watchdog with a check period (Interval) of 1000 ms, reading
  // time from clock (the system's tick count when none is given).
  explicit TTimerSyncTimeout(QObject* owner = nullptr, TTickSource clock = {});

  // Called once when the time-out has passed; the watchdog is stopped
  // right after it returns unless the handler called Start again.
  TTimeoutHandler OnTimeout;

  // False, changing nothing, when timeout_ms <= 0. Otherwise keeps the
  // limit, installs the time-out check as the tick handler, refreshes and
  // enables the timer; true.
  bool Start(int32_t timeout_ms);
  // Removes the tick handler and disables the timer; always true.
  bool Stop();
  // Records now as the time of the last activity.
  void RefreshTimeout();

  uint32_t LastSentTick() const { return last_sent_tick_; }
  int32_t TimeoutMs() const { return timeout_ms_; }
  void SetClock(TTickSource clock);

 private:
  void CheckTimeout();

  TTickSource clock_;
  uint32_t last_sent_tick_ = 0;
  int32_t timeout_ms_ = 0;
  uint64_t starts_ = 0;
};

}  // namespace qel
