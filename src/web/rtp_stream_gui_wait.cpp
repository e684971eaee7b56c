#include "web/rtp_stream_gui_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

#include "web/rtp_stream.h"

namespace qel {

namespace {

class TRtpGuiWaitHook : public IRtpWaitHook {
 public:
  TRtpGuiWaitHook(QThread* thread, QAbstractEventDispatcher* dispatcher) : thread_(thread), dispatcher_(dispatcher) {}

  bool runs_event_loop() override { return QThread::currentThread() == thread_; }

  void wait_for_events(uint32_t timeout_ms) override {
    // The timer only ends the wait; the dispatcher returns after the first
    // batch of events, after wakeUp() or when the timer fires.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX)));
    dispatcher_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }

  // QAbstractEventDispatcher::wakeUp is thread-safe.
  void wake() override { dispatcher_->wakeUp(); }

 private:
  QThread* thread_;
  QAbstractEventDispatcher* dispatcher_;
};

}  // namespace

void InstallRtpGuiWaitHook() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QThread* thread = app->thread();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread);
  if (!dispatcher) return;
  SetRtpWaitHook(std::make_shared<TRtpGuiWaitHook>(thread, dispatcher));
}

void RemoveRtpGuiWaitHook() { SetRtpWaitHook(nullptr); }

}  // namespace qel
