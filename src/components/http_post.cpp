#include "components/http_post.h"

#include <QTimer>

#include <algorithm>
#include <exception>

#include "components/http_transport.h"

namespace qel {

namespace {

// A stream the transport may hold without owning it, for one request.
std::shared_ptr<TStream> Borrowed(TStream& stream) {
  return std::shared_ptr<TStream>(std::shared_ptr<TStream>(), &stream);
}

std::string FailureText(const std::string& url, int error) {
  return "HTTP POST to " + url + " failed: " + HttpErrorText(error) + " (" + std::to_string(error) + ")";
}


}  // namespace

THttpPost::THttpPost() = default;

THttpPost::~THttpPost() = default;

int THttpPost::Post(const std::string& url, TStream& body, TStream& reply) {
  if (busy_) throw EHttpPostError("HTTP POST to " + url + " refused: another POST is still running", HTTP_ERR_FAILED);
  busy_ = true;
  cancelled_ = false;
  // A transport of its own for every post: nothing of an earlier request
  // (the state of a failed one) carries over but the thread's kept connections.
  transport_ = std::make_unique<THttpTransport>();
  struct Release {
    THttpPost& self;
    ~Release() {
      self.transport_.reset();
      self.busy_ = false;
    }
  } release{*this};

  response_code_ = 0;
  response_text_.clear();
  THttpTransport& t = *transport_;
  t.URL = url;
  t.RequestVer = "1.1";
  t.Agent = UserAgent;
  t.Accept = Accept;
  t.ContentTypePost = ContentType;
  t.FollowRelocation = false;
  t.VerifyPeer = VerifyPeer;
  t.CaFile = CaFile;
  t.TimeoutMs = ReadTimeoutMs;
  t.MaxBodyBytes = MaxReplyBytes > 0 ? MaxReplyBytes : 0;
  body.SetPosition(0);
  t.SendStream = Borrowed(body);
  const int64_t body_size = body.Size();

  std::exception_ptr raised;
  int done_error = -1;
  bool reading = false, writing = false;
  int64_t sent = 0, handed = 0, received = 0;

  // The read time-out is the transport's: silence counts only once the
  // server takes nothing more of the body and sends nothing of its answer.
  // The answer's deadline runs from the moment the server has the whole
  // body (or the first line of the answer) and is never moved: a trickle
  // does not extend it.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  bool deadline_passed = false;
  const auto answer_begins = [&] {
    if (AnswerDeadlineMs > 0 && !deadline.isActive() && !deadline_passed) deadline.start(AnswerDeadlineMs);
  };
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    deadline_passed = true;
    t.FailRequest(WSAETIMEDOUT);
  });

  // A handler's exception ends the request; Post raises it once the
  // transport is back at rest.
  const auto guarded = [&](const auto& fn) {
    if (raised) return;
    try {
      fn();
    } catch (...) {
      raised = std::current_exception();
      t.Abort();
    }
  };

  // The work of the body is what the server has of it, so a progress
  // display moves with the line and ends when the body has arrived.
  t.OnProgress = [&](const THttpProgress& p) {
    handed = std::max(handed, p.upload_now);
    if (p.upload_acked >= body_size) answer_begins();
    if (!reading && p.upload_acked != sent) {
      sent = p.upload_acked;
      if (OnWork) guarded([&] { OnWork(TWorkMode::wmWrite, sent); });
    } else if (reading && p.download_now != received) {
      received = p.download_now;
      if (OnWork) guarded([&] { OnWork(TWorkMode::wmRead, received); });
    }
  };
  t.OnHeaderData = [&](const std::string&) { answer_begins(); };
  t.OnHeaderEnd = [&] {
    response_code_ = t.StatusCode();
    response_text_ = t.ReasonPhrase();
    if (writing) {
      writing = false;
      // The server answers: what was handed to the connection is done with,
      // though the kernel may not have seen the last acknowledgement yet.
      if (handed > sent && OnWork) {
        sent = handed;
        guarded([&] { OnWork(TWorkMode::wmWrite, sent); });
      }
      if (OnWorkEnd) guarded([&] { OnWorkEnd(TWorkMode::wmWrite); });
    }
    reading = true;
    const int64_t length = t.ContentLength();
    if (OnWorkBegin) guarded([&] { OnWorkBegin(TWorkMode::wmRead, length > 0 ? length : 0); });
  };
  t.OnDocData = [&](const char* data, size_t size) {
    guarded([&] {
      for (size_t at = 0; at < size;) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(size - at, 1u << 30));
        reply.WriteBuffer(data + at, piece);
        at += static_cast<size_t>(piece);
      }
    });
  };
  t.OnRequestDone = [&](THttpRequest, int error) {
    deadline.stop();
    done_error = error;
  };

  writing = true;
  if (OnWorkBegin) guarded([&] { OnWorkBegin(TWorkMode::wmWrite, body_size); });
  if (raised) std::rethrow_exception(raised);
  if (cancelled_) throw EHttpPostError("HTTP POST to " + url + " cancelled", HTTP_ERR_ABORTED);
  if (body_size <= 0) answer_begins();
  const Status started = t.StartRequest(httpPOST, false);
  if (!started.ok())
    throw EHttpPostError("HTTP POST to " + url + " could not start: " + started.message(), HTTP_ERR_FAILED);
  deadline.stop();

  if (!raised && (writing || reading) && OnWorkEnd)
    guarded([&] { OnWorkEnd(reading ? TWorkMode::wmRead : TWorkMode::wmWrite); });
  if (raised) std::rethrow_exception(raised);
  if (done_error != HTTP_ERR_NONE) {
    response_code_ = 0;
    response_text_.clear();
    const std::string failed = "HTTP POST to " + url + " failed: ";
    if (cancelled_) throw EHttpPostError("HTTP POST to " + url + " cancelled", done_error);
    if (deadline_passed)
      throw EHttpPostError(failed + "no complete answer within " + std::to_string(AnswerDeadlineMs) + " ms of sending",
                           done_error);
    if (done_error == HTTP_ERR_BODY_TOO_LARGE)
      throw EHttpPostError(failed + "the answer is longer than " + std::to_string(MaxReplyBytes) + " bytes",
                           done_error);
    throw EHttpPostError(FailureText(url, done_error), done_error);
  }
  return response_code_;
}

void THttpPost::Cancel() {
  if (!busy_ || cancelled_) return;
  cancelled_ = true;
  // Ends the request with its request-done at once; the blocking Post then
  // returns from the transport and raises.
  if (transport_) transport_->Abort();
}

}  // namespace qel
