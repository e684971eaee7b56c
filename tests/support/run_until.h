#pragma once
// Lets the Qt event loop run until a condition holds, for tests that wait on
// servers, timers or requests.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qel::test {

// Lets events run until pred holds; false after timeout_ms.
inline bool RunUntil(const std::function<bool()>& pred, int timeout_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

}  // namespace qel::test
