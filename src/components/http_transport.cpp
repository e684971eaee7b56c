#include "components/http_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <mutex>

#include "components/http_transport_internal.h"
#include "rtl/strings.h"

namespace qel {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the TLS context keeps its transport.
int SslCtxIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string HexUpper(const unsigned char* p, unsigned n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Sha1Of(X509* cert) {
  if (!cert) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (X509_digest(cert, EVP_sha1(), md, &n) != 1) return {};
  return HexUpper(md, n);
}

std::string OneLine(X509_NAME* name) {
  if (!name) return {};
  char* text = X509_NAME_oneline(name, nullptr, 0);
  if (!text) return {};
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool IsTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

int SocketErrorOf(long os_errno, int fallback) {
  switch (os_errno) {
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ECONNABORTED:
    case EPIPE:
      return WSAECONNABORTED;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return fallback;
  }
}

// A request-done number for what libcurl reported.
int MapCurlError(CURLcode rc, long os_errno, int callback_error) {
  if (callback_error != 0) return callback_error;
  switch (rc) {
    case CURLE_OK:
      return HTTP_ERR_NONE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WSANO_DATA;
    case CURLE_COULDNT_CONNECT:
      return SocketErrorOf(os_errno, WSAECONNREFUSED);
    case CURLE_OPERATION_TIMEDOUT:
      return WSAETIMEDOUT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return SocketErrorOf(os_errno, WSAECONNRESET);
    case CURLE_PEER_FAILED_VERIFICATION:
      return HTTP_ERR_CERTIFICATE;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
      return HTTP_ERR_SEND_STREAM;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return HTTP_ERR_BAD_RESPONSE;
    default:
      if (IsTlsFailure(rc)) return HTTP_ERR_TLS_HANDSHAKE;
      return HTTP_ERR_FAILED;
  }
}

const char* MethodName(THttpRequest method) {
  switch (method) {
    case httpPOST:
      return "POST";
    case httpHEAD:
      return "HEAD";
    case httpPUT:
      return "PUT";
    case httpDELETE:
      return "DELETE";
    default:
      return "GET";
  }
}

bool HasBody(THttpRequest method) { return method == httpPOST || method == httpPUT; }

bool ParseHttpUrl(const std::string& text, THopTarget& out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, 0);
    if (scheme && host && *host && (SameText(scheme, "http") || SameText(scheme, "https"))) {
      out.scheme = LowerCase(scheme);
      // The text as given: libcurl reads it exactly as it was read here, so
      // its own spelling of it need not be made.
      out.url = text;
      out.authority = host;
      if (port) out.authority += std::string(":") + port;
      out.host = host;
      if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
      ok = true;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return ok;
}

// location resolved against base; the location itself when that fails.
std::string ResolveUrl(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return location;
  std::string out = location;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
    char* url = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &url, 0) == CURLUE_OK && url) out = url;
    curl_free(url);
  }
  curl_url_cleanup(u);
  return out;
}

bool IsRelocation(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool ParseHttpStatusLine(std::string_view line, int32_t& code, std::string& reason) {
  if (line.substr(0, 5) != "HTTP/") return false;
  const size_t blank = line.find(' ');
  const std::string rest = blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
  const size_t after_code = rest.find(' ');
  int32_t n = 0;
  code = TryStrToInt(Trim(rest.substr(0, after_code)), n) ? n : 0;
  reason = after_code == std::string::npos ? std::string() : TrimRight(rest.substr(after_code + 1));
  return true;
}

std::string HttpErrorText(int code) {
  switch (code) {
    case HTTP_ERR_NONE:
      return "No error";
    case HTTP_ERR_ABORTED:
      return "Request aborted";
    case HTTP_ERR_HEADER_OVERFLOW:
      return "The response header is too large";
    case HTTP_ERR_BAD_RESPONSE:
      return "The server's answer is not a valid HTTP response";
    case HTTP_ERR_TOO_MANY_RELOCATIONS:
      return "Too many relocations";
    case HTTP_ERR_TLS_HANDSHAKE:
      return "The secure connection could not be established";
    case HTTP_ERR_CERTIFICATE:
      return "The server's certificate was not accepted";
    case HTTP_ERR_SEND_STREAM:
      return "The data to send could not be read";
    case HTTP_ERR_FAILED:
      return "The request failed";
    case HTTP_ERR_BODY_TOO_LARGE:
      return "The answer is larger than allowed";
    case WSAENETUNREACH:
      return "A socket operation was attempted to an unreachable network.";
    case WSAECONNABORTED:
      return "An established connection was aborted by the software in your host machine.";
    case WSAECONNRESET:
      return "An existing connection was forcibly closed by the remote host.";
    case WSAETIMEDOUT:
      return "A connection attempt failed because the connected party did not properly respond after a period "
             "of time, or established connection failed because connected host has failed to respond.";
    case WSAECONNREFUSED:
      return "No connection could be made because the target machine actively refused it.";
    case WSAEHOSTUNREACH:
      return "A socket operation was attempted to an unreachable host.";
    case WSAHOST_NOT_FOUND:
      return "No such host is known.";
    case WSANO_DATA:
      return "The requested name is valid, but no data of the requested type was found.";
    default:
      return "Unknown error " + std::to_string(code);
  }
}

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

// ---- libcurl's callbacks of a transfer -----------------------------------------------
// They only note and queue; the event loop delivers once libcurl's step is over.

struct THttpTransfer::Callbacks {
  static size_t Header(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransfer*>(userp);
    const size_t len = size * count;
    t->NoteMoved();
    // What the server had of the body when it answered comes before the answer.
    if (t->hop_has_body_) t->QueueAcknowledged();
    if (t->cb_header_done_) return len;  // trailers after a chunked body
    std::string line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) {
      if (t->cb_skip_block_) {  // the end of an interim (1xx) answer
        t->cb_skip_block_ = false;
        return len;
      }
      t->cb_header_done_ = true;
      if (t->AnnouncesTooMuch()) {
        t->cb_error_ = HTTP_ERR_BODY_TOO_LARGE;
        return 0;  // not one byte of that body is read
      }
      t->Queue([t] { t->HeaderEnd(); });
      return len;
    }
    if (t->cb_lines_ == 0 && !t->cb_skip_block_ && line.size() > 12 && line.compare(0, 5, "HTTP/") == 0) {
      const size_t blank = line.find(' ');
      if (blank != std::string::npos && blank + 1 < line.size() && line[blank + 1] == '1') t->cb_skip_block_ = true;
    }
    if (t->cb_skip_block_) return len;
    THttpTransport& o = t->owner_;
    if (line.size() > static_cast<size_t>(std::max(0, o.MaxHeaderLineLength)) || ++t->cb_lines_ > o.MaxHeaderLines) {
      t->cb_error_ = HTTP_ERR_HEADER_OVERFLOW;
      return 0;  // ends the transfer
    }
    t->NoteHeaderLine(line);
    t->Queue([t, line = std::move(line)] { t->owner_.HeaderLineStep(line); });
    return len;
  }

  static size_t Write(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransfer*>(userp);
    const size_t len = size * count;
    t->cb_body_bytes_ += static_cast<int64_t>(len);
    const int64_t limit = t->owner_.MaxBodyBytes;
    if (limit > 0 && t->cb_body_bytes_ > limit) {
      t->cb_error_ = HTTP_ERR_BODY_TOO_LARGE;
      return 0;  // ends the transfer: nothing more is read
    }
    t->QueueDocData(data, len);
    return len;
  }

  static size_t Read(char* buffer, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransfer*>(userp);
    const std::shared_ptr<TStream>& stream = t->owner_.SendStream;
    if (!stream) return 0;
    try {
      const size_t want = std::min<size_t>(size * count, 1u << 30);
      const int32_t got = stream->Read(buffer, static_cast<int32_t>(want));
      return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (const std::exception&) {
      t->cb_error_ = HTTP_ERR_SEND_STREAM;
      return CURL_READFUNC_ABORT;
    }
  }

  static int Seek(void* userp, curl_off_t offset, int origin) {
    auto* t = static_cast<THttpTransfer*>(userp);
    const std::shared_ptr<TStream>& stream = t->owner_.SendStream;
    if (!stream || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    try {
      return stream->Seek(t->send_start_ + offset, TSeekOrigin::soBeginning) < 0 ? CURL_SEEKFUNC_FAIL
                                                                                 : CURL_SEEKFUNC_OK;
    } catch (const std::exception&) {
      return CURL_SEEKFUNC_FAIL;
    }
  }

  static int Progress(void* userp, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now) {
    auto* t = static_cast<THttpTransfer*>(userp);
    int64_t* last = t->last_progress_;
    // What the server had stays had, unless libcurl sends the body anew.
    const int64_t had = ul_now >= last[1] ? last[4] : 0;
    // libcurl calls in twice for every piece it sends: the kernel is asked
    // at most every kAckLookMs (the watch asks too), not a system call
    // per piece.
    int64_t acked = had;
    const auto at = std::chrono::steady_clock::now();
    if (!t->hop_has_body_ || at - t->acked_looked_at_ >= std::chrono::milliseconds(kAckLookMs)) {
      acked = std::max(t->AcknowledgedOf(ul_now), had);
      t->acked_looked_at_ = at;
    }
    const int64_t now[5] = {ul_total, ul_now, dl_total, dl_now, acked};
    if (std::equal(now, now + 5, last)) return 0;
    if (acked > last[4] || dl_now > last[3]) t->NoteMoved();
    std::copy(now, now + 5, last);
    t->QueueProgress(THttpProgress{ul_total, ul_now, dl_total, dl_now, acked});
    return 0;
  }

  // The connection stands (with its TLS handshake done) and the request is
  // about to be sent.
  static int Prereq(void* userp, char*, char*, int peer_port, int local_port) {
    auto* t = static_cast<THttpTransfer*>(userp);
    t->request_sent_ = true;
    t->NoteMoved();
    // New or kept, the connection is known by its two ports.
    if (t->hop_has_body_) t->hop_socket_ = t->multi_->ConnectionOf(local_port, peer_port);
    if (t->tls_pending_) {
      t->tls_pending_ = false;
      THttpHandshakeInfo hs;
      hs.host = t->hop_host;
      curl_tlssessioninfo* info = nullptr;
      if (curl_easy_getinfo(t->easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
          info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
        SSL* ssl = static_cast<SSL*>(info->internals);
        hs.session_reused = SSL_session_reused(ssl) == 1;
        t->ReleasePeer();
        X509* peer = SSL_get1_peer_certificate(ssl);
        t->peer_cert = peer;
        hs.peer_sha1 = Sha1Of(peer);
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        hs.chain_length = chain ? sk_X509_num(chain) : 0;
        hs.verify_result = SSL_get_verify_result(ssl);
        t->peer_verify_result = hs.verify_result;
      }
      t->Queue([t, hs] {
        THttpTransport& o = t->owner_;
        if (o.OnSslHandshakeDone) t->Fire([&] { o.OnSslHandshakeDone(hs); });
      });
      t->Queue([t, reused = hs.session_reused] {
        THttpTransport& o = t->owner_;
        if (o.OnSslCliNewSession) t->Fire([&] { o.OnSslCliNewSession(reused); });
      });
    }
    t->Queue([t] {
      t->SetState(httpWaitingHeader);
      t->owner_.SendRequestStep();
    });
    return CURL_PREREQFUNC_OK;
  }

  // The transfer setting up the connection of ssl; null once its hop ended,
  // as the connection may outlive it in the cache.
  static THttpTransfer* OfSsl(SSL* ssl) {
    if (!ssl) return nullptr;
    SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
    const auto* multi = static_cast<const THttpMulti*>(SSL_CTX_get_ex_data(ctx, SslCtxIndex()));
    return multi ? multi->TlsTransfer(ctx) : nullptr;
  }

  static int VerifyPeer(int ok, X509_STORE_CTX* store) {
    THttpTransfer* t =
        OfSsl(static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx())));
    if (!t) return ok;
    THttpVerifyInfo v;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    v.depth = X509_STORE_CTX_get_error_depth(store);
    v.verify_result = X509_STORE_CTX_get_error(store);
    v.verify_message = X509_verify_cert_error_string(v.verify_result);
    v.ok = ok == 1;
    if (cert) {
      v.subject = OneLine(X509_get_subject_name(cert));
      v.issuer = OneLine(X509_get_issuer_name(cert));
      v.sha1 = Sha1Of(cert);
    }
    t->Queue([t, v] {
      THttpTransport& o = t->owner_;
      if (o.OnSslVerifyPeer) t->Fire([&] { o.OnSslVerifyPeer(v); });
    });
    return ok;  // the verifier's decision stands
  }

  static int ClientCert(SSL* ssl, X509**, EVP_PKEY**) {
    if (THttpTransfer* t = OfSsl(ssl)) {
      t->Queue([t] {
        THttpTransport& o = t->owner_;
        if (o.OnSslCliCertRequest) t->Fire([&] { o.OnSslCliCertRequest(); });
      });
    }
    return 0;  // no client certificate
  }

  // A new TLS connection is being set up.
  static CURLcode SslCtx(CURL*, void* ssl_ctx, void* userp) {
    auto* t = static_cast<THttpTransfer*>(userp);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    SSL_CTX_set_ex_data(ctx, SslCtxIndex(), t->multi_.get());
    t->multi_->SetTlsTransfer(ctx, t);
    if (t->owner_.VerifyPeer) {
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Callbacks::VerifyPeer);
      // OpenSSL's own host and address checks, during the chain verification.
      X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      const int set = IsIpLiteral(t->hop_host) ? X509_VERIFY_PARAM_set1_ip_asc(param, t->hop_host.c_str())
                                               : X509_VERIFY_PARAM_set1_host(param, t->hop_host.c_str(), 0);
      if (set != 1) return CURLE_SSL_CONNECT_ERROR;
    } else {
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, &Callbacks::VerifyPeer);
    }
    SSL_CTX_set_client_cert_cb(ctx, &Callbacks::ClientCert);
    t->tls_pending_ = true;
    t->Queue([t] {
      THttpTransport& o = t->owner_;
      if (o.OnSslCliGetSession) t->Fire([&] { o.OnSslCliGetSession(); });
    });
    return CURLE_OK;
  }
};

// ---- the multi handle ------------------------------------------------------------------

namespace {

// Each thread's multi. Kept beyond its last transport, so that the next
// request to a host finds the connection the last one left.
struct ThreadMulti {
  std::shared_ptr<THttpMulti> multi;
  bool released_with_app = false;  // a post routine of the application will release it
};
thread_local ThreadMulti t_multi;

// Runs as the application object is destroyed, on its thread: the multi's
// notifiers and timer must go while the event dispatcher still stands.
void ReleaseApplicationThreadMulti() {
  t_multi.multi.reset();
  t_multi.released_with_app = false;
}

}  // namespace

std::shared_ptr<THttpMulti> THttpMulti::ForThisThread() {
  if (!t_multi.multi) t_multi.multi = std::make_shared<THttpMulti>();
  const QCoreApplication* app = QCoreApplication::instance();
  if (!t_multi.released_with_app && app && app->thread() == QThread::currentThread()) {
    qAddPostRoutine(&ReleaseApplicationThreadMulti);
    t_multi.released_with_app = true;
  }
  return t_multi.multi;
}

THttpMulti::THttpMulti() {
  GlobalInit();
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
  // Often enough for a progress display that moves with the line and a
  // time-out within a tenth of a second.
  watch_timer_.setInterval(100);
  QObject::connect(&watch_timer_, &QTimer::timeout, &context_, [this] { WatchBodies(); });
  Make();
}

THttpMulti::~THttpMulti() {
  for (THttpTransfer* t : std::vector<THttpTransfer*>(transfers_)) Remove(*t);
  Drop();
  for (CURL* e : spare_easy_) curl_easy_cleanup(e);
}

CURL* THttpMulti::TakeEasy() {
  if (spare_easy_.empty()) return curl_easy_init();
  CURL* e = spare_easy_.back();
  spare_easy_.pop_back();
  return e;
}

void THttpMulti::GiveBackEasy(CURL* easy) {
  if (!easy) return;
  // Enough for the transports a program has alive at once; more would only
  // keep their buffers.
  constexpr size_t kMostSpare = 4;
  if (spare_easy_.size() >= kMostSpare) {
    curl_easy_cleanup(easy);
    return;
  }
  // Drops every option, so nothing points at the transfer that goes.
  curl_easy_reset(easy);
  spare_easy_.push_back(easy);
}

void THttpMulti::Make() {
  multi_ = curl_multi_init();
  if (!multi_) return;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &THttpMulti::SocketCallback);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &THttpMulti::TimerCallback);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

void THttpMulti::Drop() {
  if (multi_) curl_multi_cleanup(multi_);  // closes the kept connections
  multi_ = nullptr;
  while (!sockets_.empty()) DropNotifiers(sockets_.begin()->first);
  timer_.stop();
  watch_timer_.stop();
}

void THttpMulti::Configure(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &THttpMulti::OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &THttpMulti::CloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

// libcurl keeps these hooks with the connection, which may outlive the easy
// handle that made it: they point at the multi, which outlives its connections.
curl_socket_t THttpMulti::OpenSocket(void* userp, curlsocktype, curl_sockaddr* address) {
  auto* m = static_cast<THttpMulti*>(userp);
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  m->open_[fd] = ++m->sockets_opened_;
  if (address->socktype == SOCK_STREAM) {
    const int bytes = kHttpSendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);  // a hint: the kernel's own size otherwise
  }
  return fd;
}

int THttpMulti::CloseSocket(void* userp, curl_socket_t fd) {
  auto* m = static_cast<THttpMulti*>(userp);
  m->DropNotifiers(fd);  // before the number can name another socket
  m->open_.erase(fd);
  return ::close(fd);
}

TSocketId THttpMulti::SocketOf(curl_socket_t fd) const {
  const auto it = open_.find(fd);
  return it == open_.end() ? TSocketId{} : TSocketId{fd, it->second};
}

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

}  // namespace

TSocketId THttpMulti::ConnectionOf(int local_port, int peer_port) const {
  for (const auto& [fd, serial] : open_) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && PortOf(local) == local_port &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 && PortOf(peer) == peer_port)
      return {fd, serial};
  }
  return {};
}

void THttpMulti::CloseConnectionOf(const TSocketId& socket) {
  const auto it = open_.find(socket.fd);
  // libcurl watches the sockets of running transfers only.
  const auto watch = sockets_.find(socket.fd);
  const bool idle = watch == sockets_.end() || !watch->second.watched;
  if (it != open_.end() && it->second == socket.serial && idle) ::shutdown(socket.fd, SHUT_RDWR);
}

THttpTransfer* THttpMulti::TlsTransfer(void* ssl_ctx) const {
  const auto it = tls_.find(ssl_ctx);
  return it == tls_.end() ? nullptr : it->second;
}

void THttpMulti::SetTlsTransfer(void* ssl_ctx, THttpTransfer* t) { tls_[ssl_ctx] = t; }

void THttpMulti::ForgetTls(THttpTransfer& t) {
  for (auto it = tls_.begin(); it != tls_.end();) it = it->second == &t ? tls_.erase(it) : std::next(it);
}

bool THttpMulti::Add(THttpTransfer& t) {
  if (!multi_ || curl_multi_add_handle(multi_, t.Easy()) != CURLM_OK) return false;
  transfers_.push_back(&t);
  if (t.WatchesItself() && !watch_timer_.isActive()) watch_timer_.start();
  return true;
}

void THttpMulti::WatchBodies() {
  // A handler may end or start any transfer, or destroy its transport.
  const std::shared_ptr<THttpMulti> self = shared_from_this();
  bool any = false;
  for (THttpTransfer* t : std::vector<THttpTransfer*>(transfers_)) {
    if (std::find(transfers_.begin(), transfers_.end(), t) == transfers_.end() || !t->WatchesItself()) continue;
    any = true;
    t->Watch();
  }
  if (!any) watch_timer_.stop();
}

void THttpMulti::Remove(THttpTransfer& t) {
  const auto it = std::find(transfers_.begin(), transfers_.end(), &t);
  if (it == transfers_.end()) return;
  transfers_.erase(it);
  if (multi_) curl_multi_remove_handle(multi_, t.Easy());
}

void THttpMulti::MarkPending(THttpTransfer& t) {
  if (std::find(pending_.begin(), pending_.end(), &t) == pending_.end()) pending_.push_back(&t);
}

void THttpMulti::Forget(THttpTransfer& t) {
  Remove(t);
  ForgetTls(t);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &t), pending_.end());
}

int THttpMulti::SocketCallback(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* m = static_cast<THttpMulti*>(userp);
  // The notifiers stay while the socket is open: the next request on a
  // connection kept alive watches it again without making new ones.
  const auto set = [m, fd](QSocketNotifier*& n, QSocketNotifier::Type type, bool want, int flag) {
    if (want && !n) {
      n = new QSocketNotifier(fd, type, &m->context_);
      QObject::connect(n, &QSocketNotifier::activated, &m->context_, [m, fd, flag] { m->Activated(fd, flag); });
    }
    if (n && want) n->setEnabled(true);  // one no longer wanted goes off once it fires
  };
  Sockets& s = m->sockets_[fd];
  const bool remove = what == CURL_POLL_REMOVE;
  s.want_read = !remove && (what & CURL_POLL_IN);
  s.want_write = !remove && (what & CURL_POLL_OUT);
  set(s.read, QSocketNotifier::Read, s.want_read, CURL_CSELECT_IN);
  set(s.write, QSocketNotifier::Write, s.want_write, CURL_CSELECT_OUT);
  s.watched = !remove;
  return 0;
}

void THttpMulti::Activated(curl_socket_t fd, int flag) {
  const auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  Sockets& s = it->second;
  if (flag == CURL_CSELECT_IN ? s.want_read : s.want_write) {
    Action(fd, flag);
    return;
  }
  QSocketNotifier* n = flag == CURL_CSELECT_IN ? s.read : s.write;
  if (n) n->setEnabled(false);
}

void THttpMulti::DropNotifiers(curl_socket_t fd) {
  const auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  for (QSocketNotifier* n : {it->second.read, it->second.write}) {
    if (!n) continue;
    // It may be the notifier whose signal is being delivered.
    n->setEnabled(false);
    n->deleteLater();
  }
  sockets_.erase(it);
}

int THttpMulti::TimerCallback(CURLM*, long timeout_ms, void* userp) {
  auto* m = static_cast<THttpMulti*>(userp);
  m->step_due_now_ = timeout_ms == 0;
  if (timeout_ms < 0) {
    m->timer_.stop();
  } else {
    m->timer_.start(static_cast<int>(std::min<long>(timeout_ms, 1 << 30)));
  }
  return 0;
}

void THttpMulti::RunDueStep() {
  if (!step_due_now_ || !timer_.isActive()) return;
  timer_.stop();
  Action(CURL_SOCKET_TIMEOUT, 0);
}

void THttpMulti::Action(curl_socket_t fd, int flags) {
  if (!multi_) return;
  // A handler may destroy the last transport that holds the multi.
  const std::shared_ptr<THttpMulti> self = shared_from_this();
  // A download that rested until its data were delivered asks for its next
  // step at once: a few such steps run here without a turn of the event
  // loop (which still gets its turn after them), so a fast download reads
  // on while its last buffer is still in the cache.
  constexpr int kStepsInARow = 4;
  for (int step = 1;; ++step) {
    step_due_now_ = false;
    int running = 0;
    curl_multi_socket_action(multi_, fd, flags, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (THttpTransfer* t : transfers_) {
        if (t->Easy() == msg->easy_handle) {
          t->Finished(msg->data.result);
          break;
        }
      }
    }
    // A handler may end or start any transfer, or destroy its transport.
    while (!pending_.empty()) {
      THttpTransfer* t = pending_.front();
      pending_.erase(pending_.begin());
      t->Drain();
    }
    if (step == kStepsInARow || !step_due_now_ || !timer_.isActive()) return;  // the timer runs the next one
    timer_.stop();
    fd = CURL_SOCKET_TIMEOUT;
    flags = 0;
  }
}

// ---- the transfer ----------------------------------------------------------------------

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

bool THttpTransfer::ConfigureBody(std::string& error) {
  send_start_ = 0;
  send_size_ = 0;
  const std::shared_ptr<TStream>& stream = owner_.SendStream;
  if (!stream) return true;
  try {
    const int64_t start = stream->Position();
    const int64_t size = stream->Size();
    if (start >= 0 && size >= start) {
      send_start_ = start;
      send_size_ = size - start;
      return true;
    }
  } catch (const std::exception&) {
  }
  error = "the send stream cannot be read";
  return false;
}

bool THttpTransfer::Request(THttpRequest method, bool async) {
  last_start_error.clear();
  if (state != httpReady) {
    last_start_error = "a request is still open";
    return false;
  }
  if (!easy_ || !multi_->Ok()) {
    last_start_error = "the HTTP library could not be initialised";
    return false;
  }
  THopTarget target;
  if (!ParseHttpUrl(owner_.URL, target)) {
    last_start_error = "not an http or https URL: " + owner_.URL;
    return false;
  }
  if (HasBody(method) && !ConfigureBody(last_start_error)) return false;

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
  return true;
}

bool THttpTransfer::StartHop(const THopTarget& target, bool first) {
  THttpTransport& o = owner_;
  const bool same_host = first || SameText(target.host, hop_host);
  hop_url = target.url;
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
               ParseHttpUrl(location, next_hop_);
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
    const THopTarget target = next_hop_;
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

// ---- the transport ----------------------------------------------------------------------

THttpTransport::THttpTransport() : x_(std::make_unique<THttpTransfer>(*this)) {}

THttpTransport::~THttpTransport() = default;

bool THttpTransport::Request(THttpRequest method, bool async) { return x_->Request(method, async); }
const std::string& THttpTransport::LastStartError() const { return x_->last_start_error; }
void THttpTransport::Abort() { x_->Abort(); }
void THttpTransport::FailRequest(int error) { x_->FailRequest(error); }
void THttpTransport::CloseConnection() { x_->CloseConnection(); }

THttpState THttpTransport::State() const { return x_->state; }
THttpRequest THttpTransport::RequestType() const { return x_->request_type; }
int THttpTransport::StatusCode() const { return x_->status_code; }
const std::string& THttpTransport::ReasonPhrase() const { return x_->reason_phrase; }
int64_t THttpTransport::ContentLength() const { return x_->content_length; }
const std::string& THttpTransport::ContentEncoding() const { return x_->content_encoding; }
const std::string& THttpTransport::ContentType() const { return x_->content_type; }
const std::string& THttpTransport::Location() const { return x_->location; }
const TStringList& THttpTransport::RcvdHeader() const { return x_->rcvd_header; }
const std::string& THttpTransport::LastResponse() const { return x_->last_response; }
int THttpTransport::RelocationCount() const { return x_->relocation_count; }
const std::string& THttpTransport::CurrentUrl() const { return x_->hop_url; }
long THttpTransport::PeerVerifyResult() const { return x_->peer_verify_result; }
int THttpTransport::HeaderLineCount() const { return x_->header_line_count; }
void THttpTransport::RequestCloseAfterReply() { x_->close_after_reply = true; }

void THttpTransport::SetStatus(int code, std::string reason) {
  x_->status_code = code;
  x_->reason_phrase = std::move(reason);
}

bool THttpTransport::PeerCertificateMatches(const std::string& host) const {
  auto* cert = static_cast<X509*>(x_->peer_cert);
  if (!cert || host.empty()) return false;
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (IsIpLiteral(h)) return X509_check_ip_asc(cert, h.c_str(), 0) == 1;
  return X509_check_host(cert, h.c_str(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

void THttpTransport::HeaderLineStep(const std::string& line) {
  THttpTransfer& x = *x_;
  ++x.header_line_count;
  x.last_response = line;
  x.rcvd_header.Add(line);
  if (x.header_line_count == 1) {
    if (!ParseHttpStatusLine(line, x.status_code, x.reason_phrase)) {
      // The only other first line libcurl lets through is a streaming
      // server's "ICY ...", which it reads as a success.
      x.status_code = 200;
      x.reason_phrase.clear();
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::string_view name = TrimView(std::string_view(line).substr(0, colon));
      const std::string_view value = TrimView(std::string_view(line).substr(colon + 1));
      if (SameText(name, "Content-Length")) {
        int64_t length = -1;
        x.content_length = TryStrToInt64(value, length) && length >= 0 ? length : -1;
      } else if (SameText(name, "Content-Encoding")) {
        x.content_encoding = value;
      } else if (SameText(name, "Content-Type")) {
        x.content_type = value;
      } else if (SameText(name, "Location")) {
        x.location = ResolveUrl(x.hop_url, std::string(value));
      } else if (SameText(name, "Set-Cookie")) {
        CookieStep(std::string(value));
      }
    }
  }
  if (OnHeaderData) x.Fire([&] { OnHeaderData(line); });
}

void THttpTransport::CookieStep(const std::string& cookie) {
  if (OnCookie) x_->Fire([&] { OnCookie(cookie); });
}

}  // namespace qel
