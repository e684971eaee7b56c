#include "components/http_transfer.h"

#include <linux/sockios.h>
#include <openssl/x509.h>
#include <sys/ioctl.h>

#include <QEventLoop>

#include <algorithm>

#include "components/http_curl.h"
#include "components/http_transfer_callbacks.h"
#include "rtl/strings.h"

namespace qel {

using namespace http_internal;

THttpTransfer::THttpTransfer(THttpTransport& owner)
    : owner_(owner), multi_(THttpMulti::ForThisThread()), alive_(std::make_shared<bool>(true)) {
  easy_ = multi_->TakeEasy();
  easy_clean_ = true;
  aliases_ = curl_slist_append(nullptr, "ICY");  // "ICY 200 OK" of streaming servers
  rcvd_header.NameValueSeparator = ':';
  // A small answer queues a handful of steps (its header lines, its data,
  // the progress): room for them from the start, kept from one request to
  // the next.
  queue_.reserve(16);
}

THttpTransfer::~THttpTransfer() {
  *alive_ = false;
  if (blocking_loop_) blocking_loop_->quit();
  ResumeReceiving();  // the easy handle serves the next transfer
  multi_->Forget(*this);
  in_multi_ = false;
  multi_->GiveBackEasy(easy_);
  multi_.reset();
  curl_slist_free_all(headers_);
  curl_slist_free_all(aliases_);
  ReleasePeer();
}

void THttpTransfer::Queue(std::function<void()> fn) {
  TStep& step = queue_.emplace_back();
  step.generation = generation_;
  step.call = std::move(fn);
  multi_->MarkPending(*this);
}

void THttpTransfer::QueueProgress(const THttpProgress& p) {
  TStep& step = queue_.emplace_back();
  step.generation = generation_;
  step.kind = TStep::Kind::Progress;
  step.progress = p;
  multi_->MarkPending(*this);
}

void THttpTransfer::QueueDocData(const char* data, size_t size) {
  if (!owner_.OnDocData && !owner_.OnDocBuffer) return;  // nobody takes the document
  doc_.append(data, size);
  // libcurl reads on while the socket has data, a hundred buffers in one
  // step: all of them would have to be kept until the event loop delivers
  // them. Reading rests once a buffer's worth waits, until it is delivered
  // (the rest of what libcurl read last still comes).
  if (doc_.size() >= static_cast<size_t>(kHttpReceiveBufferBytes) && !recv_paused_ &&
      curl_easy_pause(easy_, CURLPAUSE_RECV) == CURLE_OK)
    recv_paused_ = true;
  if (doc_queued_) return;
  doc_queued_ = true;
  TStep& step = queue_.emplace_back();
  step.generation = generation_;
  step.kind = TStep::Kind::DocData;
  multi_->MarkPending(*this);
}

void THttpTransfer::RunStep(TStep& step) {
  THttpTransport& o = owner_;
  switch (step.kind) {
    case TStep::Kind::Call:
      step.call();
      return;
    case TStep::Kind::Progress:
      if (o.OnProgress) Fire([&] { o.OnProgress(step.progress); });
      return;
    case TStep::Kind::DocData:
      break;
  }
  doc_queued_ = false;
  // A relocation's own body is not the document.
  if (following_ || doc_.empty()) {
    doc_.clear();
    ResumeReceiving();
    return;
  }
  // A handler that lets messages run may see more data delivered meanwhile:
  // those come in a buffer of their own, as doc_out_ is still its.
  std::string nested;
  std::string& out = doc_delivering_ ? nested : doc_out_;
  out.swap(doc_);
  ResumeReceiving();  // the next buffer's worth goes into doc_ meanwhile
  const std::shared_ptr<bool> alive = alive_;
  const bool outer = !doc_delivering_;
  doc_delivering_ = true;
  if (o.OnDocBuffer) {
    Fire([&] { o.OnDocBuffer(out); });
  } else if (o.OnDocData) {
    Fire([&] { o.OnDocData(out.data(), out.size()); });
  }
  if (!*alive) return;
  if (outer) doc_delivering_ = false;
  out.clear();  // the room stays for the data to come
}

void THttpTransfer::Finished(CURLcode rc) {
  long os_errno = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
  // libcurl keeps the last system error of the handle across transfers and
  // sets it anew only where a system call failed: an unchanged one after,
  // say, a connection that simply ended belongs to an earlier transfer.
  // (A refused connection always sets it.)
  if (rc != CURLE_COULDNT_CONNECT && os_errno == os_errno_before_) os_errno = 0;
  // Still in the multi: libcurl names the connection it kept (none when it closed it).
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK) fd = CURL_SOCKET_BAD;
  last_socket_ = multi_->SocketOf(fd);
  Queue([this, rc, os_errno, message = std::string(error_)] { HopDone(rc, os_errno, message); });
}

// Runs the queued steps in order. A handler may let messages run, which can
// drain further steps from inside it: the order stays the order of arrival.
void THttpTransfer::Drain() {
  const std::shared_ptr<bool> alive = alive_;
  while (*alive && queue_head_ < queue_.size()) {
    TStep step = std::move(queue_[queue_head_++]);
    if (queue_head_ == queue_.size()) {
      queue_.clear();
      queue_head_ = 0;
    }
    if (step.generation != generation_) continue;  // the request it belonged to has ended
    try {
      RunStep(step);
    } catch (const std::exception& e) {
      if (*alive && owner_.OnBgException) Fire([&] { owner_.OnBgException(e); });
    }
  }
}

void THttpTransfer::SetState(THttpState next) {
  if (state == next) return;
  state = next;
  if (owner_.OnStateChange) Fire([&] { owner_.OnStateChange(next); });
}

void THttpTransfer::ResetResponse() {
  status_code = 0;
  reason_phrase.clear();
  content_length = -1;
  content_encoding.clear();
  content_type.clear();
  location.clear();
  last_response.clear();
  rcvd_header.Clear();
  header_line_count = 0;
}

void THttpTransfer::ReleasePeer() {
  if (peer_cert) X509_free(static_cast<X509*>(peer_cert));
  peer_cert = nullptr;
}

void THttpTransfer::ResumeReceiving() {
  if (!recv_paused_) return;
  recv_paused_ = false;
  // Never from inside libcurl: this runs from the event loop only.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void THttpTransfer::RemoveFromMulti() {
  ResumeReceiving();
  // The hop is over: a TLS connection it set up may serve other transfers now.
  multi_->ForgetTls(*this);
  if (!in_multi_) return;
  multi_->Remove(*this);
  in_multi_ = false;
}

void THttpTransfer::CloseAfterReplyIfAsked() {
  if (!close_after_reply) return;
  multi_->CloseConnectionOf(last_socket_);
  last_socket_ = {};
  close_after_reply = false;
}

void THttpTransfer::CloseConnection() {
  if (state != httpReady) {
    close_after_reply = true;
    return;
  }
  multi_->CloseConnectionOf(last_socket_);
  last_socket_ = {};
}

void THttpTransfer::NoteHeaderLine(const std::string& line) {
  if (cb_lines_ == 1) {
    // libcurl lets only HTTP status lines and its aliases ("ICY ...") through.
    std::string reason;
    if (!ParseHttpStatusLine(line, cb_status_, reason)) cb_status_ = 200;
    return;
  }
  const size_t colon = line.find(':');
  const std::string_view view(line);
  if (colon == std::string::npos || !SameText(TrimView(view.substr(0, colon)), "Content-Length")) return;
  int64_t length = -1;
  cb_announced_ = TryStrToInt64(TrimView(view.substr(colon + 1)), length) && length >= 0 ? length : -1;
}

bool THttpTransfer::AnnouncesTooMuch() const {
  const int64_t limit = owner_.MaxBodyBytes;
  // Answers without a body may name the length of one they do not carry.
  const bool bodiless = hop_method_ == httpHEAD || cb_status_ == 204 || cb_status_ == 304;
  return limit > 0 && !bodiless && cb_announced_ > limit;
}

int64_t THttpTransfer::AcknowledgedOf(int64_t sent) const {
  if (sent <= 0) return 0;
  if (!hop_has_body_ || hop_socket_.fd == CURL_SOCKET_BAD) return sent;
  // The number may name another socket by now.
  if (multi_->SocketOf(hop_socket_.fd).serial != hop_socket_.serial) return sent;
  int queued = 0;  // unsent and unacknowledged bytes, the request's header among them at first
  if (::ioctl(hop_socket_.fd, SIOCOUTQ, &queued) != 0 || queued < 0) return sent;
  return std::max<int64_t>(0, sent - queued);
}

bool THttpTransfer::QueueAcknowledged() {
  int64_t* last = last_progress_;
  const int64_t sent = std::max<int64_t>(last[1], 0);
  const int64_t acked = AcknowledgedOf(sent);
  if (acked <= last[4]) return false;
  NoteMoved();
  last[4] = acked;
  QueueProgress(THttpProgress{std::max<int64_t>(last[0], 0), sent, std::max<int64_t>(last[2], 0),
                              std::max<int64_t>(last[3], 0), acked});
  return true;
}

void THttpTransfer::Watch() {
  if (!in_multi_ || !hop_has_body_) return;
  const std::shared_ptr<bool> alive = alive_;
  // The queue drains while libcurl, its part done, waits for the answer.
  if (QueueAcknowledged()) {
    Drain();
    if (!*alive || !in_multi_) return;
  }
  const int timeout_ms = owner_.TimeoutMs;
  if (timeout_ms > 0 && std::chrono::steady_clock::now() - moved_at_ >= std::chrono::milliseconds(timeout_ms))
    FailRequest(WSAETIMEDOUT);
}

Status THttpTransfer::ConfigureBody() {
  send_start_ = 0;
  send_size_ = 0;
  const std::shared_ptr<TStream>& stream = owner_.SendStream;
  if (!stream) return Status::Ok();
  try {
    const int64_t start = stream->Position();
    const int64_t size = stream->Size();
    if (start >= 0 && size >= start) {
      send_start_ = start;
      send_size_ = size - start;
      return Status::Ok();
    }
  } catch (const std::exception&) {
    // A stream that raises here is one that cannot be sent: said below.
  }
  return Status::Failed("the send stream cannot be read");
}

Status THttpTransfer::StartRequest(THttpRequest method, bool async) {
  if (state != httpReady) return Status::Busy("a request is still open");
  if (!easy_ || !multi_->Ok()) return Status::Failed("the HTTP library could not be initialised");
  THttpAddress target;
  if (!THttpAddress::Parse(owner_.URL, &target).ok())
    return Status::InvalidArgument("not an http or https URL: " + owner_.URL);
  if (HasBody(method)) {
    Status body = ConfigureBody();
    if (!body.ok()) return body;
  }

  request_type = method;
  hop_method_ = method;
  relocation_count = 0;
  close_after_reply = false;
  ResetResponse();
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpConnecting);
  if (*alive && gen == generation_) StartHop(target, true);
  if (!async) {
    if (*alive && gen == generation_) multi_->RunDueStep();
    // Let messages run until this request has ended.
    while (*alive && gen == generation_) {
      QEventLoop loop;
      QEventLoop* outer = blocking_loop_;
      blocking_loop_ = &loop;
      const int code = loop.exec();
      if (*alive) blocking_loop_ = outer;
      // Once the application is ending, no event loop runs any more (exec
      // returns at once): no answer can come, and waiting would spin for
      // ever, so the request ends as aborted.
      if (code == -1 && *alive && gen == generation_) Abort();
    }
  }
  return Status::Ok();
}

bool THttpTransfer::StartHop(const THttpAddress& target, bool first) {
  THttpTransport& o = owner_;
  const bool same_host = first || SameText(target.host, hop_host);
  hop_url = target.text;
  hop_host = target.host;
  request_sent_ = false;
  following_ = false;
  cb_error_ = 0;
  cb_lines_ = 0;
  cb_skip_block_ = false;
  cb_header_done_ = false;
  cb_status_ = 0;
  cb_announced_ = -1;
  cb_body_bytes_ = 0;
  last_socket_ = {};  // known once the hop has ended on a connection libcurl keeps
  hop_socket_ = {};
  hop_has_body_ = HasBody(hop_method_) && o.SendStream && send_size_ > 0;
  NoteMoved();
  tls_pending_ = false;
  std::fill(std::begin(last_progress_), std::end(last_progress_), -1);
  ResetResponse();

  TStringList headers;
  headers.NameValueSeparator = ':';
  headers.Add("Host: " + target.authority);
  if (!o.Accept.empty()) headers.Add("Accept: " + o.Accept);
  if (!o.Agent.empty()) headers.Add("User-Agent: " + o.Agent);
  if (!o.Reference.empty()) headers.Add("Referer: " + o.Reference);
  if (!o.AcceptLanguage.empty()) headers.Add("Accept-Language: " + o.AcceptLanguage);
  if (!o.Connection.empty()) headers.Add("Connection: " + o.Connection);
  // A cookie for one host is not handed to another one a relocation points to.
  if (!o.Cookie.empty() && same_host) headers.Add("Cookie: " + o.Cookie);
  if (o.NoCache) {
    headers.Add("Pragma: no-cache");
    headers.Add("Cache-Control: no-cache");
  }
  const auto range_line = [&o] {
    return o.RangeBegin.empty() && o.RangeEnd.empty() ? std::string()
                                                      : "Range: bytes=" + o.RangeBegin + "-" + o.RangeEnd;
  };
  const std::string range_before = range_line();
  if (!range_before.empty()) headers.Add(range_before);
  if (HasBody(hop_method_) && !o.ContentTypePost.empty()) headers.Add("Content-Type: " + o.ContentTypePost);

  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  if (o.OnBeforeHeaderSend) {
    const std::string method = MethodName(hop_method_);
    Fire([&] { o.OnBeforeHeaderSend(method, headers); });
    if (!*alive || gen != generation_) return false;
  }
  // The range as it stands after the handler had its say.
  const std::string range_after = range_line();
  if (range_after != range_before) {
    for (int i = headers.Count() - 1; i >= 0; --i) {
      if (SameText(Trim(headers.Names(i)), "Range")) headers.Delete(i);
    }
    if (!range_after.empty()) headers.Add(range_after);
  }
  o.RangeBegin.clear();
  o.RangeEnd.clear();

  curl_slist_free_all(headers_);
  headers_ = nullptr;
  bool has_accept = false, has_type = false;
  for (const auto& item : headers) {
    const std::string& line = item.text;
    // A line break inside a line would smuggle in a header of its own.
    if (line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos) continue;
    const std::string_view name = TrimView(std::string_view(line).substr(0, line.find(':')));
    has_accept = has_accept || SameText(name, "Accept");
    has_type = has_type || SameText(name, "Content-Type");
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  // What libcurl would add by itself unless told not to.
  if (!has_accept) headers_ = curl_slist_append(headers_, "Accept:");
  if (HasBody(hop_method_) && !has_type) headers_ = curl_slist_append(headers_, "Content-Type:");
  headers_ = curl_slist_append(headers_, "Expect:");

  CURL* e = easy_;
  if (!easy_clean_) curl_easy_reset(e);
  easy_clean_ = false;
  error_[0] = 0;
  os_errno_before_ = 0;
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno_before_);
  multi_->Configure(e);
  curl_easy_setopt(e, CURLOPT_URL, hop_url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, o.RequestVer == "1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, aliases_);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Callbacks::Header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Callbacks::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kHttpReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Callbacks::Progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Callbacks::Prereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, o.VerifyPeer ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, o.VerifyPeer ? 2L : 0L);
  if (!o.CaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, o.CaFile.c_str());
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Callbacks::SslCtx);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  if (o.TimeoutMs > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.TimeoutMs));
    // libcurl counts the bytes it hands over: a body waiting in the kernel
    // for a slow line would look like silence. Such a hop watches itself.
    if (!hop_has_body_) {
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((o.TimeoutMs + 999) / 1000));
    }
  }
  switch (hop_method_) {
    case httpHEAD:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    case httpDELETE:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case httpPOST:
    case httpPUT:
      if (hop_method_ == httpPOST) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send_size_));
      } else {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(send_size_));
      }
      if (o.SendStream && send_size_ > 0) {
        try {
          o.SendStream->Seek(send_start_, TSeekOrigin::soBeginning);
        } catch (const std::exception&) {
          // The read callback reports a stream that cannot be read.
        }
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Callbacks::Read);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Callbacks::Seek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
      } else if (hop_method_ == httpPOST) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
      }
      break;
    default:
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      break;
  }
  if (!multi_->Add(*this)) {
    EndRequest(HTTP_ERR_FAILED);
    return false;
  }
  in_multi_ = true;
  return true;
}

void THttpTransfer::HeaderEnd() {
  following_ = owner_.FollowRelocation && IsRelocation(status_code) && !location.empty() &&
               THttpAddress::Parse(location, &next_hop_).ok();
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpWaitingBody);
  if (!*alive || gen != generation_) return;
  if (owner_.OnHeaderEnd) Fire([&] { owner_.OnHeaderEnd(); });
}

void THttpTransfer::HopDone(int curl_code, long os_errno, std::string curl_message) {
  THttpTransport& o = owner_;
  const auto rc = static_cast<CURLcode>(curl_code);
  RemoveFromMulti();
  const int error = MapCurlError(rc, os_errno, cb_error_);
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  if (tls_pending_ && rc != CURLE_OK) {
    // The handshake of a new connection failed.
    tls_pending_ = false;
    THttpHandshakeInfo hs;
    hs.host = hop_host;
    long verify = 0;
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify);
    hs.verify_result = verify;
    peer_verify_result = verify;
    hs.error = rc == CURLE_PEER_FAILED_VERIFICATION && verify != 0 ? static_cast<int>(verify) : HTTP_ERR_TLS_HANDSHAKE;
    hs.error_text = curl_message.empty() ? curl_easy_strerror(rc) : curl_message;
    if (o.OnSslHandshakeDone) {
      Fire([&] { o.OnSslHandshakeDone(hs); });
      if (!*alive || gen != generation_) return;
    }
  }
  if (error == HTTP_ERR_NONE && following_) {
    ++relocation_count;
    if (relocation_count > o.MaxRelocations) {
      if (o.OnLocationChangeExceeded) {
        Fire([&] { o.OnLocationChangeExceeded(relocation_count); });
        if (!*alive || gen != generation_) return;
      }
      EndRequest(HTTP_ERR_TOO_MANY_RELOCATIONS);
      return;
    }
    // 303 always, and 301/302 after a POST, go on with GET as browsers do;
    // 307 and 308 repeat the request as it was.
    if ((status_code == 303 && hop_method_ != httpHEAD) ||
        ((status_code == 301 || status_code == 302) && hop_method_ == httpPOST))
      hop_method_ = httpGET;
    const std::string next = location;
    if (o.OnLocationChange) {
      Fire([&] { o.OnLocationChange(next); });
      if (!*alive || gen != generation_) return;
    }
    CloseAfterReplyIfAsked();
    SetState(httpConnecting);
    if (!*alive || gen != generation_) return;
    const THttpAddress target = next_hop_;
    StartHop(target, false);
    return;
  }
  if (error != HTTP_ERR_NONE && !request_sent_) {
    // The connection could not be made.
    status_code = 404;
    reason_phrase = HttpErrorText(error);
  } else if (error != HTTP_ERR_NONE && reason_phrase.empty()) {
    reason_phrase = HttpErrorText(error);
  }
  EndRequest(error);
}

void THttpTransfer::EndRequest(int error) {
  RemoveFromMulti();
  CloseAfterReplyIfAsked();
  ++generation_;  // whatever is still queued for this request is dropped
  doc_queued_ = false;
  doc_.clear();
  const THttpRequest request = request_type;
  if (blocking_loop_) blocking_loop_->quit();
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpReady);
  if (!*alive) return;
  if (owner_.OnRequestDone) Fire([&] { owner_.OnRequestDone(request, error); });
}

void THttpTransfer::Abort() {
  if (state == httpReady || state == httpAborting) return;
  RemoveFromMulti();
  // No answer, as when the connection could not be made.
  status_code = 404;
  reason_phrase = HttpErrorText(HTTP_ERR_ABORTED);
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpAborting);
  if (!*alive || gen != generation_) return;
  EndRequest(HTTP_ERR_ABORTED);
}

void THttpTransfer::FailRequest(int error) {
  if (state == httpReady || state == httpAborting) return;
  RemoveFromMulti();
  if (!request_sent_) {
    status_code = 404;
    reason_phrase = HttpErrorText(error);
  }
  EndRequest(error);
}

}  // namespace qel
