#pragma once
// THttpPost: a blocking HTTP client for one POST at a time, built on the
// program's transport. Post sends a body held in a stream and returns only
// once the answer has arrived or the request failed; meanwhile it lets the
// calling thread's messages run, so windows repaint and the work events below
// can update a progress display.
//
// Work events follow the transfer: OnWorkBegin(write, body size) when the
// request starts, OnWork(write, bytes the server has) while the body goes
// out (counted as they reach the server, not as the kernel takes them, so
// they move with the line), then
// OnWorkBegin(read, announced length or 0) once the answer's header is in and
// OnWork(read, bytes received); OnWorkEnd closes each phase that began.
//
// Failures to reach the server (refused, unknown host, no progress for
// ReadTimeoutMs, TLS refused) raise EHttpPostError; an answer of any status,
// error pages included, is a reply like any other: its body is the reply
// and ResponseCode() tells the status. Relocations are not followed, so a
// body is only ever sent to the address it was meant for.
//
// A server is not trusted to end its answer: the answer is bounded in size
// (MaxReplyBytes, so the reply never holds more) and in time (the whole
// answer within AnswerDeadlineMs once the server has the whole body, however
// steadily it trickles in), and Cancel ends a post at once. Each of these
// ends the post with EHttpPostError, like a connection that failed.
//
// Thread rules: create, use and destroy on one thread that runs a Qt event
// loop; the events are raised on that thread, from inside Post.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/stream.h"

namespace qel {

class THttpTransport;

// A POST that got no answer. ErrorCode() is the transport's error number
// (WSAECONNREFUSED, WSAETIMEDOUT, WSANO_DATA, ...).
class EHttpPostError : public Exception {
 public:
  EHttpPostError(const std::string& message, int error_code) : Exception(message), error_code_(error_code) {}
  const char* ClassName() const override { return "EHttpPostError"; }
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

enum class TWorkMode : uint8_t { wmRead, wmWrite };

class THttpPost {
 public:
  THttpPost();
  ~THttpPost();
  THttpPost(const THttpPost&) = delete;
  THttpPost& operator=(const THttpPost&) = delete;

  // ---- request fields (read when Post starts) ----
  std::string ContentType;  // sent as it is; none when empty
  std::string UserAgent;    // none when empty
  std::string Accept;       // none when empty
  // Fails a request whose server neither takes any of the body nor sends
  // any of its answer for this long (connecting included); 0 waits for
  // ever. A body still draining towards a slow server is no silence.
  int ReadTimeoutMs = 0;
  // The time the server has for its whole answer, counted from the moment
  // it has the whole body (or the answer began, when that is earlier);
  // 0: no limit.
  int AnswerDeadlineMs = 0;
  // The longest answer body taken; a longer one (or one announced as longer)
  // fails the post, and nothing beyond it is read. 0: no limit.
  int64_t MaxReplyBytes = kDefaultMaxReplyBytes;
  static constexpr int64_t kDefaultMaxReplyBytes = 1024 * 1024;
  bool VerifyPeer = true;  // https: certificate chain and host name
  std::string CaFile;      // trusted roots in PEM; empty: the system's

  // ---- events, raised from inside Post ----
  // An exception a handler raises ends the request and leaves Post.
  std::function<void(TWorkMode mode, int64_t count_max)> OnWorkBegin;
  std::function<void(TWorkMode mode, int64_t count)> OnWork;
  std::function<void(TWorkMode mode)> OnWorkEnd;

  // Posts body from its beginning to its end to url and appends the answer's
  // body to reply. Returns the answer's status code. Raises EHttpPostError
  // when no answer came (nothing or part of the reply written then), and
  // passes on what an event handler raised. Not re-entrant: a Post started
  // from an event of another raises EHttpPostError.
  int Post(const std::string& url, TStream& body, TStream& reply);
  // Ends the running post at once: Post raises EHttpPostError with
  // HTTP_ERR_ABORTED. For a handler of the post's events or of a message
  // that runs meanwhile; nothing when no post runs.
  void Cancel();
  bool Running() const { return busy_; }

  // The last answer's status code and reason phrase; 0 and empty before one.
  int ResponseCode() const { return response_code_; }
  const std::string& ResponseText() const { return response_text_; }

 private:
  std::unique_ptr<THttpTransport> transport_;  // while a post runs
  bool busy_ = false;
  bool cancelled_ = false;
  int response_code_ = 0;
  std::string response_text_;
};

}  // namespace qel
