#pragma once
// The workings of the HTTP transport (http_transport.h): libcurl's multi
// handle driven by the Qt event loop (THttpMulti) and the transfer behind
// each transport (THttpTransfer): its easy handle, the event queue that
// carries what libcurl reported out of its callbacks, and the state of the
// request and its response. Only the transport's own code includes this.
//
// Thread rules: those of the transport; everything here lives on the
// transport's thread.
#include <curl/curl.h>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/http_transport.h"

class QEventLoop;
class QSocketNotifier;

namespace qel {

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

// The parts of an http or https URL that a request hop needs.
struct THopTarget {
  std::string url, scheme, host, authority;
};

// What one transport runs: its easy handle, one request at a time.
class THttpTransfer {
 public:
  explicit THttpTransfer(THttpTransport& owner);
  ~THttpTransfer();
  THttpTransfer(const THttpTransfer&) = delete;
  THttpTransfer& operator=(const THttpTransfer&) = delete;

  bool Request(THttpRequest method, bool async);
  void Abort();
  void FailRequest(int error);
  void CloseConnection();

  // From the multi: the easy handle's transfer ended with rc.
  void Finished(CURLcode rc);
  // Delivers the queued events in order of arrival.
  void Drain();

  CURL* Easy() const { return easy_; }
  // The hop sends a body, and so watches its own progress and silence.
  bool WatchesItself() const { return hop_has_body_; }
  // A body hop's look at its connection: reports the body as it drains from
  // the queue (libcurl sees nothing of that) and fails the hop after
  // TimeoutMs of silence. The transfer may be gone on return.
  void Watch();

  // Queues a step for Drain (from libcurl's callbacks).
  void Queue(std::function<void()> fn);
  // Queues a progress report (nothing is allocated for it).
  void QueueProgress(const THttpProgress& p);
  // Takes a piece of the document: it joins the data not delivered yet, and
  // one step delivers them all.
  void QueueDocData(const char* data, size_t size);
  // Calls an event handler; what it raises goes to OnBgException.
  template <typename Fn>
  void Fire(Fn&& fn);

  // The response, read through the transport's accessors.
  THttpState state = httpReady;
  THttpRequest request_type = httpGET;
  int status_code = 0;
  std::string reason_phrase;
  int64_t content_length = -1;
  std::string content_encoding, content_type, location, last_response;
  TStringList rcvd_header;
  int header_line_count = 0;
  int relocation_count = 0;
  std::string hop_url, hop_host;
  std::string last_start_error;
  bool close_after_reply = false;
  long peer_verify_result = 0;
  void* peer_cert = nullptr;  // X509*, owned

 private:
  struct Callbacks;

  bool StartHop(const THopTarget& target, bool first);
  void HopDone(int curl_code, long os_errno, std::string curl_message);
  void HeaderEnd();
  void EndRequest(int error);
  void SetState(THttpState next);
  void ResetResponse();
  void ReleasePeer();
  bool ConfigureBody(std::string& error);
  void RemoveFromMulti();
  // Closes the connection after the reply when asked to.
  void CloseAfterReplyIfAsked();
  // From the header callback: the status and announced length of the hop's answer.
  void NoteHeaderLine(const std::string& line);
  // The answer announces a body longer than the transport takes.
  bool AnnouncesTooMuch() const;
  // Of sent body bytes, those that have left the connection's queue (all
  // of them when the connection is not known).
  int64_t AcknowledgedOf(int64_t sent) const;
  // Queues a progress event when more of the body has reached the server
  // than was last reported; true when it did.
  bool QueueAcknowledged();
  // The server received or sent something: the silence starts again.
  void NoteMoved() { moved_at_ = std::chrono::steady_clock::now(); }

  THttpTransport& owner_;
  std::shared_ptr<THttpMulti> multi_;
  CURL* easy_ = nullptr;
  bool easy_clean_ = false;  // without options: new, or reset when a transfer gave it back
  bool in_multi_ = false;
  curl_slist* headers_ = nullptr;
  curl_slist* aliases_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  // One step for Drain, of the request of its generation: a call, the
  // document data gathered in doc_, or a progress report. The two that come
  // with every piece of a download need no allocation.
  struct TStep {
    enum class Kind : uint8_t { Call, DocData, Progress };
    uint64_t generation = 0;
    Kind kind = Kind::Call;
    THttpProgress progress;
    std::function<void()> call;
  };
  void RunStep(TStep& step);
  // The steps from queue_head_ on; the room of the vector is kept for the
  // next ones.
  std::vector<TStep> queue_;
  size_t queue_head_ = 0;
  // The document data: gathered from libcurl in doc_, delivered from
  // doc_out_ (the two swap, so neither is made anew for each piece).
  std::string doc_, doc_out_;
  bool doc_queued_ = false;      // a DocData step waits
  bool doc_delivering_ = false;  // doc_out_ is with a handler
  bool recv_paused_ = false;     // libcurl rests until doc_ is delivered
  void ResumeReceiving();
  std::shared_ptr<bool> alive_;
  QEventLoop* blocking_loop_ = nullptr;

  // The current request.
  uint64_t generation_ = 0;
  THttpRequest hop_method_ = httpGET;
  int64_t send_start_ = 0;
  int64_t send_size_ = -1;
  bool request_sent_ = false;
  bool following_ = false;
  THopTarget next_hop_;  // where the relocation being followed leads
  // The last progress reported, in the order of THttpProgress.
  int64_t last_progress_[5] = {-1, -1, -1, -1, -1};
  // The connection a body hop runs on, from the moment it stands; its queue
  // tells how much of the body the server has.
  TSocketId hop_socket_;
  bool hop_has_body_ = false;
  std::chrono::steady_clock::time_point moved_at_;
  // The progress looks at the queue at most this often, and last looked then.
  static constexpr int kAckLookMs = 10;
  std::chrono::steady_clock::time_point acked_looked_at_;

  // Kept by the libcurl callbacks for the current hop.
  int cb_error_ = 0;
  int cb_lines_ = 0;
  bool cb_skip_block_ = false;
  bool cb_header_done_ = false;
  bool tls_pending_ = false;
  int32_t cb_status_ = 0;
  int64_t cb_announced_ = -1;  // Content-Length of the hop's answer, -1 when none
  int64_t cb_body_bytes_ = 0;
  long os_errno_before_ = 0;  // the handle's last system error when the hop began  // of the current hop, as libcurl hands them over
  // The socket of the connection the last hop ended on, while libcurl keeps it.
  TSocketId last_socket_;
};

}  // namespace qel
