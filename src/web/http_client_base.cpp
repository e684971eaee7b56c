/*
 * Drives one HTTP request at a time on top of the transport and turns its TLS, header and state
 * events into log entries. Start stores the body and mode, has PrepareASync end an open request
 * and load the send stream, then hands over to the transport, which calls back into the overridden
 * steps and the handlers set in the constructor. Those handlers share one log group, and without
 * it the logging calls return false and drop their text. Failures in starting, stopping and
 * preparing are caught, logged and returned as false.
 */
#include "web/http_client_base.h"

#include "common/timer_sync.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

THttpClientBase::THttpClientBase() : send_stream_(std::make_shared<TMemoryStream>()) {
  // Both pointers share one stream, and PrepareASync compares them to tell whether the owner has
  // put another stream in SendStream.
  SendStream = send_stream_;
  NoCache = true;
  FollowRelocation = true;
  RequestVer = "1.1";
  VerifyPeer = true;
  // These handlers capture this, so they are valid only while the object lives at this address.
  // Assigning another handler to OnSslHandshakeDone also drops the certificate check made there.
  OnSslVerifyPeer = [this](const THttpVerifyInfo& info) { DoSslVerifyPeer(info); };
  OnSslHandshakeDone = [this](const THttpHandshakeInfo& info) { DoSslHandshakeDone(info); };
  OnSslCliGetSession = [this] { LogMsg(LK_DEBUG, "Get SSL Session"); };
  OnSslCliNewSession = [this](bool reused) { LogMsg(LK_INFO, reused ? "! SSL Session reused" : "! New SSL session"); };
  OnSslCliCertRequest = [this] { LogMsg(LK_DEBUG, "SSL cert requested"); };
  OnBgException = [this](const std::exception& e) { LogException("raised in THttpClientBase.DoBgException", e); };
  OnStateChange = [this](THttpState state) { DoStateChange(state); };
}

THttpClientBase::~THttpClientBase() = default;

void THttpClientBase::SetLog(const std::shared_ptr<ILogGroup>& group) {
  if (!group) return;
  std::shared_ptr<ILogGroup> child;
  // The log changes only when a child was really made; otherwise the previous one stays in use.
  if (group->add_seeded_group(child, GK_NONE) && child) {
    log_ = child;
    log_->set_text("socket");
  }
}

bool THttpClientBase::LogMsg(Tlog_kind kind, std::string_view text) {
  if (!log_) return false;
  log_->AddLog(kind, text);
  return true;
}

bool THttpClientBase::LogException(std::string_view context, const std::exception& e) {
  if (!log_) return false;
  log_->add_exception_context(context, e);
  return true;
}

bool THttpClientBase::PrepareASync() {
  try {
    if (State() != httpReady) {
      LogMsg(LK_WARNING, "socket was opened, closing it");
      Abort();
    }
    // With empty Data, a stream that the owner put in SendStream keeps its position.
    if (!Data.empty()) {
      send_stream_->Clear();
      send_stream_->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
      send_stream_->SetPosition(0);
    } else if (SendStream == send_stream_) {
      // What the owned stream holds is sent again from its start.
      send_stream_->SetPosition(0);
    }
    return true;
  } catch (const std::exception& e) {
    LogException("raised in THttpClientBase.PrepareASync", e);
    return false;
  }
}

bool THttpClientBase::Start(THttpRequest h_request, const std::string& a_data, bool a_async) {
  try {
    // Data must be set before PrepareASync, which copies it into the send stream.
    Data = a_data;
    async_ = a_async;
    if (!PrepareASync()) return false;
    // This test follows the preparation, so a refused method has already ended an open request.
    if (h_request != httpGET && h_request != httpPOST) {
      LogMsg(LK_ERROR, "HTTP method not yet supported.");
      return false;
    }
    const Status started = StartRequest(h_request, async_);
    if (!started.ok()) {
      // Nothing was started, so no request-done will follow: say why.
      LogMsg(LK_ERROR, "request not started: " + started.message());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogException("raised in THttpClientBase.Start", e);
    return false;
  }
}

bool THttpClientBase::Stop() {
  try {
    if (!async_) CloseConnection();
    Abort();
    return true;
  } catch (const std::exception& e) {
    LogException("raised in THttpClientBase.Stop", e);
    return false;
  }
}

void THttpClientBase::HeaderLineStep(const std::string& line) {
  try {
    THttpTransport::HeaderLineStep(line);
  } catch (const std::exception& e) {
    LogException("raised in THttpClientBase.GetHeaderLineNext", e);
  }
  const std::string& first = LastResponse();
  // Only the first header line can be the status line; an empty or shorter one compares unequal
  // and leaves here.
  if (HeaderLineCount() != 1 || first.compare(0, 3, "ICY") != 0) return;
  // A streaming server: its answer ends the connection, and "ICY 200 OK"
  // carries the status at position 5 and the phrase from position 8 on.
  RequestCloseAfterReply();
  int32_t code = StatusCode();
  // "ICY 200 OK" gives code 200 and the phrase " OK", with its leading space. A line under 7
  // characters keeps the transport's code and gets an empty phrase.
  if (first.size() >= 7) TryStrToInt(first.substr(4, 3), code);
  SetStatus(code, first.size() > 7 ? first.substr(7) : std::string());
}

void THttpClientBase::SendRequestStep() {
  // The stamp is taken after the transport's step, so a step that throws leaves the old time.
  THttpTransport::SendRequestStep();
  last_send_tick_ = SystemTickCount();
}

void THttpClientBase::CookieStep(const std::string& cookie) {
  THttpTransport::CookieStep(cookie);
  LogMsg(LK_DEBUG, "Cookie added: " + cookie);
}

void THttpClientBase::DoStateChange(THttpState state) {
  if (state == httpAborting) LogMsg(LK_DEBUG, "Aborting");
}

void THttpClientBase::DoSslVerifyPeer(const THttpVerifyInfo& info) {
  // The verifier's decision stands; this only shows what it looked at.
  if (!log_) return;
  const std::shared_ptr<ILogEvent> event = log_->new_event(LK_INFO);
  if (!event) return;
  event->BeginUpdate();
  event->Add("Received certificate");
  event->Add("Subject: " + info.subject);
  event->Add("Issuer:  " + info.issuer);
  event->Add("Verify result: " + info.verify_message);
  event->Add("Verify depth: " + std::to_string(info.depth));
  event->EndUpdate();
}

void THttpClientBase::DoSslHandshakeDone(const THttpHandshakeInfo& info) {
  // Only the logged number is cut to its low 16 bits; the test below uses the whole value.
  LogMsg(LK_INFO, "Handshake done, error #" + std::to_string(info.error & 0xFFFF));
  if (info.error != 0 || info.session_reused || !VerifyPeer) return;
  // Host and hash are joined without a separator, so an entry matches only when built the same
  // way.
  if (AcceptableHosts.IndexOf(info.host + info.peer_sha1) >= 0) return;
  LogMsg(LK_DEBUG, Format("! %d Certificate(s) in the verify chain.", info.chain_length));
  // Both must hold: a chain result of 0 and a certificate that matches the host.
  if (PeerVerifyResult() == 0 && PeerCertificateMatches(info.host)) {
    LogMsg(LK_INFO, "! Chain verification and PostConnectionCheck succeeded");
    return;
  }
  // A failure the download client restarts on, not a silent abort.
  LogMsg(LK_ERROR, "! PostConnectionCheck failed");
  FailRequest(HTTP_ERR_CERTIFICATE);
}

}  // namespace qel
