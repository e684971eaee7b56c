#pragma once
// libcurl's multi handle driven by the Qt event loop (THttpMulti), which
// every transport of a thread shares. Only the transport's own files
// include this.
//
// Thread rules: each thread has its own multi; everything here lives on
// that thread.
#include <curl/curl.h>

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace qel {

class THttpTransfer;

// One connection's socket as the multi opened it: the number alone could
// name a later socket that was given the same number.
struct TSocketId {
  curl_socket_t fd = CURL_SOCKET_BAD;
  uint64_t serial = 0;
};

// One libcurl multi handle: its sockets watched by Qt socket notifiers, its
// time-outs by a Qt timer, and the transfers running on it. After every
// step of libcurl it hands the finished transfers their end and lets every
// transfer with queued events deliver them.
//
// Each thread has one (ForThisThread), which every transport of the thread
// shares: its connection cache keeps the connections of finished requests
// for the next request to the same host. The multi opens and closes the
// connections' sockets itself, so that it knows which ones are still open
// and can close one connection without touching the others.
class THttpMulti : public std::enable_shared_from_this<THttpMulti> {
 public:
  THttpMulti();
  ~THttpMulti();
  THttpMulti(const THttpMulti&) = delete;
  THttpMulti& operator=(const THttpMulti&) = delete;

  // The calling thread's multi, made on first use. The thread keeps it (and
  // its idle connections) until it ends; the thread of the Qt application
  // until the application object is destroyed.
  static std::shared_ptr<THttpMulti> ForThisThread();

  bool Ok() const { return multi_ != nullptr; }
  // An easy handle for a new transfer: one a finished transport left (reset,
  // with its buffers, which need not be made and touched again), else a new
  // one; null when libcurl cannot make one.
  CURL* TakeEasy();
  // Takes back the easy handle of a transfer that is going away (out of the
  // multi): kept for the next transfer while few are kept, else cleaned up.
  void GiveBackEasy(CURL* easy);
  // Points the easy handle's socket and TLS hooks at this multi; before every hop.
  void Configure(CURL* easy);
  // Starts the transfer's easy handle; false when libcurl refuses it.
  bool Add(THttpTransfer& t);
  // Takes the transfer's easy handle out (nothing when it is not in).
  // Transfers that send a body are watched (THttpTransfer::Watch) while
  // they run.
  void Remove(THttpTransfer& t);
  // The transfer has queued events to deliver after the current step.
  void MarkPending(THttpTransfer& t);
  // Forgets the transfer (it is going away).
  void Forget(THttpTransfer& t);
  // The socket fd as one of this multi's open connections; fd
  // CURL_SOCKET_BAD when it is none.
  TSocketId SocketOf(curl_socket_t fd) const;
  // The open connection between the local and the peer's port; fd
  // CURL_SOCKET_BAD when there is none.
  TSocketId ConnectionOf(int local_port, int peer_port) const;
  // Runs libcurl's step at once when its timer asks for one without delay
  // (a transfer just added): a blocking request saves a turn of the event
  // loop. Never from inside a libcurl callback.
  void RunDueStep();
  // Shuts the connection of socket down while it is still open and idle in
  // the cache (nothing when it is gone, or serves another transfer by now):
  // libcurl finds it dead and drops it before it would be used again, and
  // the server sees the close at once.
  void CloseConnectionOf(const TSocketId& socket);

  // The transfer whose connection is setting up TLS context ctx; null once
  // that transfer's hop ended (the connection may serve others later).
  THttpTransfer* TlsTransfer(void* ssl_ctx) const;
  void SetTlsTransfer(void* ssl_ctx, THttpTransfer* t);
  void ForgetTls(THttpTransfer& t);

 private:
  struct Sockets {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    bool watched = false;  // libcurl waits on it for a running transfer
    // What libcurl waits for. A notifier it no longer wants stays on until
    // it fires (Activated): a download that rests until its data are
    // delivered is wanted again before that, and every switch of a
    // notifier costs the event loop a wake-up.
    bool want_read = false, want_write = false;
  };
  static int SocketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
  static int TimerCallback(CURLM* multi, long timeout_ms, void* userp);
  static curl_socket_t OpenSocket(void* userp, curlsocktype purpose, curl_sockaddr* address);
  static int CloseSocket(void* userp, curl_socket_t fd);

  void Make();
  void Drop();
  // Deletes the notifiers of fd (the socket closes).
  void DropNotifiers(curl_socket_t fd);
  // One step of libcurl for fd (CURL_SOCKET_TIMEOUT for the timer), then the
  // finished transfers and the queued events.
  void Action(curl_socket_t fd, int flags);
  // A notifier of fd fired: a step of libcurl when it waits for that, else
  // the notifier goes off.
  void Activated(curl_socket_t fd, int flag);
  // One look of every transfer that watches itself.
  void WatchBodies();

  QObject context_;  // owns the notifiers; receives their signals and the timers'
  QTimer timer_;
  QTimer watch_timer_;         // runs while a transfer with a body does
  bool step_due_now_ = false;  // libcurl's last timer asked for a step without delay
  CURLM* multi_ = nullptr;
  std::map<int, Sockets> sockets_;
  std::map<curl_socket_t, uint64_t> open_;  // the sockets of the connections libcurl holds, by serial
  uint64_t sockets_opened_ = 0;
  std::map<void*, THttpTransfer*> tls_;    // TLS contexts being set up, by their transfer
  std::vector<THttpTransfer*> transfers_;  // with their easy handle in the multi
  std::vector<THttpTransfer*> pending_;    // with events to deliver
  std::vector<CURL*> spare_easy_;          // reset, for the next transfers
};

}  // namespace qel
