#pragma once
// The transfer behind each HTTP transport (THttpTransfer): its easy handle,
// the event queue that carries what libcurl reported out of its callbacks,
// and the state of the request and its response. Only the transport's own
// files include this.
//
// Thread rules: those of the transport; everything here lives on the
// transport's thread.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/http_address.h"
#include "components/http_multi.h"
#include "components/http_transport.h"

class QEventLoop;

namespace qel {

// What one transport runs: its easy handle, one request at a time.
class THttpTransfer {
 public:
  explicit THttpTransfer(THttpTransport& owner);
  ~THttpTransfer();
  THttpTransfer(const THttpTransfer&) = delete;
  THttpTransfer& operator=(const THttpTransfer&) = delete;

  // THttpTransport::StartRequest.
  Status StartRequest(THttpRequest method, bool async);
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
  bool close_after_reply = false;
  long peer_verify_result = 0;
  void* peer_cert = nullptr;  // X509*, owned

 private:
  struct Callbacks;

  bool StartHop(const THttpAddress& target, bool first);
  void HopDone(int curl_code, long os_errno, std::string curl_message);
  void HeaderEnd();
  void EndRequest(int error);
  void SetState(THttpState next);
  void ResetResponse();
  void ReleasePeer();
  // The body's start and size from the send stream; an error when the
  // stream cannot tell them.
  Status ConfigureBody();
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
  THttpAddress next_hop_;  // where the relocation being followed leads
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
  // The easy handle's system error number as the hop began: libcurl keeps
  // the last one across hops, so only a change belongs to this hop.
  long os_errno_before_ = 0;
  // The socket of the connection the last hop ended on, while libcurl keeps it.
  TSocketId last_socket_;
};

template <typename Fn>
void THttpTransfer::Fire(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (!owner_.OnBgException) return;
    try {
      owner_.OnBgException(e);
    } catch (...) {
      // The exception handler itself failed; nothing is left to tell.
    }
  } catch (...) {
    if (!owner_.OnBgException) return;
    try {
      owner_.OnBgException(std::runtime_error("unknown exception"));
    } catch (...) {
    }
  }
}

}  // namespace qel
